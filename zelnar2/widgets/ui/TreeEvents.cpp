#include "zelnar2/widgets/ui/TreeEvents.h"

#include <QAccessible>
#include <QWindow>

namespace readerevents {
namespace {

// Walks up to the application, each object listed by its parent; deep trees here are five
// levels at most.
bool InTree(QAccessibleInterface* object) {
  for (int depth = 0; object && depth < 64; ++depth) {
    if (object->role() == QAccessible::Application) return true;
    // A menu's window is not among the application's: readers follow menus by their own events.
    if (const QWindow* window = object->window(); window && window->type() == Qt::Popup)
      return true;
    QAccessibleInterface* parent = object->parent();
    if (!parent || parent->indexOfChild(object) < 0) return false;
    object = parent;
  }
  return false;
}

// A show or a hide that what the object says of itself contradicts: a widget shown away from the
// view (a tile built ahead of the scroll, or in a window not shown yet) is not showing to a reader.
bool Contradicted(QAccessibleEvent* event) {
  if (event->type() != QAccessible::ObjectShow && event->type() != QAccessible::ObjectHide)
    return false;
  const QAccessible::State state = event->accessibleInterface()->state();
  const bool showing = !state.invisible && !state.offscreen;
  return showing != (event->type() == QAccessible::ObjectShow);
}

void Filter(QAccessibleEvent* event) {
  if (!InTree(event->accessibleInterface()) || Contradicted(event)) return;
  // The toolkit hands an event to the platform's bridge only while no handler is installed, and
  // offers no other way to reach it: the event goes on with the handler out of the way. (Its one
  // piece of work before the handler, a table's model change, would run twice; there is no table
  // view here.)
  QAccessible::installUpdateHandler(nullptr);
  QAccessible::updateAccessibility(event);
  QAccessible::installUpdateHandler(&Filter);
}

}  // namespace

void KeepToTheTree() { QAccessible::installUpdateHandler(&Filter); }

}  // namespace readerevents
