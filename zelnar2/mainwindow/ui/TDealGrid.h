#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

#include "zelnar2/feed/ParseItems.h"
#include "zelnar2/mainwindow/ui/TItemPanel.h"

// The grid that the feed parse fills: tiles owned by the window, shown in the scroll box's
// content widget, their clicks bound to the window's handler.
class TDealGrid : public feed::IDealGrid {
 public:
  TDealGrid(QWidget* owner, QWidget* content, TItemPanel::TNotifyEvent onClick);

  feed::IDealTile& CreateTile(int left, int top) override;
  void ShowTile(feed::IDealTile& tile) override;

 private:
  QWidget* owner_;
  QWidget* content_;
  TItemPanel::TNotifyEvent onClick_;
};
