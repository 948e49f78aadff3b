#pragma once

#include <QWidget>

// The deal detail popup: a borderless window. One instance is created hidden at start.
class TfrmItem : public QWidget {
  Q_OBJECT

 public:
  explicit TfrmItem(QWidget* parent = nullptr);
};
