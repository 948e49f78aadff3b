#pragma once

#include <QString>

class QAccessibleInterface;
class QObject;
class TDealTile;

// What a screen reader finds in the main window's grid: a list named for the deals, as many items
// as the grid holds deals, each named by its short title and described by what its tile shows;
// pressing an item opens its deal as Return on the focused tile does. A deal whose tile is not
// built (far from the view) is an item all the same, made when a reader asks for it. Nothing of
// this exists until something asks for it: with no reader attached, the toolkit asks only for the
// tiles it shows, and gets as little as it did before.
namespace gridaccess {

// The toolkit's factory for the grid's content widget and its tiles; installed by the main
// window.
QAccessibleInterface* Factory(const QString& className, QObject* object);

// The texts of a deal's item.
QString DealName(const TDealTile& deal);
QString DealDescription(const TDealTile& deal);

}  // namespace gridaccess
