#include "zelnar2/widgets/ui/TreeEvents.h"

#include <QAccessible>

namespace readerevents {
namespace {

// Walks up to the application, each object listed by its parent; deep trees here are five
// levels at most.
bool InTree(QAccessibleInterface* object) {
  for (int depth = 0; object && depth < 64; ++depth) {
    if (object->role() == QAccessible::Application) return true;
    QAccessibleInterface* parent = object->parent();
    if (!parent || parent->indexOfChild(object) < 0) return false;
    object = parent;
  }
  return false;
}

void Filter(QAccessibleEvent* event) {
  if (!InTree(event->accessibleInterface())) return;
  // The toolkit hands an event to the platform's bridge only while no handler is installed, and
  // offers no other way to reach it: the event goes on with the handler out of the way.
  QAccessible::installUpdateHandler(nullptr);
  QAccessible::updateAccessibility(event);
  QAccessible::installUpdateHandler(&Filter);
}

}  // namespace

void KeepToTheTree() { QAccessible::installUpdateHandler(&Filter); }

}  // namespace readerevents
