#pragma once

#include <QIcon>

namespace artwork {

// The updater's icon (MAINICON): a green download arrow on a transparent ground, 48x48.
// It lives in the small target torvek_icon, so the updater carries no other artwork.
QIcon TorvekIcon();

}  // namespace artwork
