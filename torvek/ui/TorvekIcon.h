#pragma once

#include <QIcon>

namespace artwork {

// The updater's icon (MAINICON): a green download arrow on a transparent ground, 48x48. It lives
// with the updater, which carries no other picture (the deal browser's artwork stays in its own
// folder).
QIcon TorvekIcon();

}  // namespace artwork
