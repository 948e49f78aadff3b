#pragma once

#include <QString>
#include <cstddef>
#include <utility>

class QAccessibleInterface;
class QObject;
class QWidget;
class TDealTile;

// What a screen reader finds in the main window: a frame with its title, holding the grid and the
// status bar, and the window's notice (notice::Announce). The grid is a list named for the deals,
// as many items as the grid holds deals, each named by its short title and described by what its
// tile shows and its place among them; pressing an item opens its deal as Return on the focused
// tile does. A deal whose tile is not built (far from the view) is an item all the same, made
// when a reader asks for it. An item shows (and is visible) only while its tile meets the view,
// and the deal the keyboard stands on is the selected one. Nothing of this exists until something
// asks for it: with no reader attached, the toolkit asks only for the tiles it shows, and gets as
// little as it did before.
namespace gridaccess {

// The toolkit's factory for the main window, the grid's content widget and its tiles; installed
// by the main window.
QAccessibleInterface* Factory(const QString& className, QObject* object);

// Marks the scroll box's content widget as the list of deals, before anything shows it: the
// toolkit makes (and keeps) a widget's accessible object the first time it tells of the widget,
// which may be before its grid exists.
void MarkAsDealList(QWidget* content);

// The texts of a deal's item: index is its place in the grid's count deals.
QString DealName(const TDealTile& deal);
QString DealDescription(const TDealTile& deal, int index, size_t count);

// Tells a reader (there must be one) of the deals that left the view, on screen from
// before.first up to before.second, and of those that came into it.
void ViewChanged(QWidget* content, std::pair<int, int> before, std::pair<int, int> now);
// Tells a reader that the tile was selected or is no longer.
void SelectionChanged(QWidget* tile);
// Tells a reader that what the tile's description says has changed; nothing without a reader.
void DealChanged(QWidget* tile);

}  // namespace gridaccess
