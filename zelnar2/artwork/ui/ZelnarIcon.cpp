/*
 * Builds the icon from an embedded picture, registering its resource first.
 */
#include "zelnar2/artwork/ui/ZelnarIcon.h"

// At global scope because Q_INIT_RESOURCE cannot be used inside a namespace.
static void InitZelnarIconResources() {
  static const bool done = [] {
    Q_INIT_RESOURCE(zelnar2_icon);
    return true;
  }();
  (void)done;
}

namespace artwork {

QIcon ZelnarIcon() {
  InitZelnarIconResources();
  return QIcon(QStringLiteral(":/icons/Zelnar2.png"));
}

}  // namespace artwork
