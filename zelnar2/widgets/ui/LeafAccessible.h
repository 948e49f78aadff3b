#pragma once

#include <QAccessible>

// An accessible object that no widget stands behind and that holds nothing of its own: a deal
// whose tile is not built, a text the popup speaks. Subclasses say what it is, where and what it
// reads.
class TLeafAccessible : public QAccessibleInterface {
 public:
  QObject* object() const override { return nullptr; }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* focusChild() const override { return nullptr; }
  void setText(QAccessible::Text, const QString&) override {}
};
