#include "zelnar2/popup/ui/TfrmItem.h"

TfrmItem::TfrmItem(QWidget* parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("frmItem"));
}
