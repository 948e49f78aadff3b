#include "zelnar2/mainwindow/ui/TDealGrid.h"

#include <algorithm>

TDealGrid::TDealGrid(QWidget* owner, QWidget* content, TItemPanel::TNotifyEvent onClick)
    : owner_(owner), content_(content), onClick_(std::move(onClick)) {}

feed::IDealTile& TDealGrid::CreateTile(int left, int top) {
  // A hidden child of the window: a tile whose deal fails stays invisible and goes with it.
  auto* tile = new TItemPanel(owner_);
  tile->move(left, top);
  return *tile;
}

void TDealGrid::ShowTile(feed::IDealTile& dealTile) {
  auto& tile = dynamic_cast<TItemPanel&>(dealTile);
  const QPoint at = tile.pos();
  tile.setParent(content_);
  tile.move(at);
  tile.OnImageButClick = onClick_;
  // The scroll range reaches the farthest tile's edge.
  const QSize extent(std::max(content_->minimumWidth(), tile.geometry().right() + 1),
                     std::max(content_->minimumHeight(), tile.geometry().bottom() + 1));
  content_->setMinimumSize(extent);
  content_->resize(content_->size().expandedTo(extent));
  tile.show();
}
