#pragma once

#include <QObject>
#include <QPointer>
#include <QScrollArea>

// The program-wide wheel rule: every wheel event that reaches any window of the program scrolls
// the grid by one line (8 pixels), up for a positive distance and down for a zero or negative
// one, whatever the distance; the event then goes on to its window as usual. The grid's own wheel
// scrolling is switched off, so the line of the rule is the only movement.
class TWheelRule : public QObject {
  Q_OBJECT

 public:
  static constexpr int kLine = 8;

  // Watches every window of the application while it lives; gives the grid its 8-pixel line.
  TWheelRule(QScrollArea* grid, QObject* parent);
  ~TWheelRule() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QScrollArea> grid_;
};
