#pragma once

#include <QScrollArea>
#include <QStatusBar>
#include <QWidget>

// The deal browser's main window: a fixed-size window with the deal grid in ScrollBox1 over an
// empty status bar. A running instance is recognised by this class's name, registered as the
// construction ends.
class TfrmZelnarMain : public QWidget {
  Q_OBJECT

 public:
  explicit TfrmZelnarMain(QWidget* parent = nullptr);

  // The window class that a second start looks for.
  static constexpr char kWindowClass[] = "TfrmZelnarMain";

  // The published components, in declaration order.
  QScrollArea* ScrollBox1;
  QStatusBar* StatusBar1;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // The form and its components as designed: sizes, border, colours, fonts.
  void CreateComponents();
  // The start-up work, done while the window is created and before it is first shown.
  void FormCreate();

  bool FPlaced = false;
};
