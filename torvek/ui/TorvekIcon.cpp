/*
 * Loads the icon from compiled-in Qt resources, registering them first.
 */
#include "torvek/ui/TorvekIcon.h"

// Kept outside the namespace because Q_INIT_RESOURCE does not work inside one.
static void InitTorvekIconResources() {
  static const bool done = [] {
    Q_INIT_RESOURCE(torvek_icon);
    return true;
  }();
  (void)done;
}

namespace artwork {

QIcon TorvekIcon() {
  InitTorvekIconResources();
  return QIcon(QStringLiteral(":/icons/Torvek.png"));
}

}  // namespace artwork
