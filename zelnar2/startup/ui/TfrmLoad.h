#pragma once

#include <QLabel>
#include <QWidget>
#include <functional>

// The splash window: a borderless picture with the server's version on its lower left. It is
// shown while the main window is being created and destroyed before the message loop runs.
class TfrmLoad : public QWidget {
  Q_OBJECT

 public:
  explicit TfrmLoad(QWidget* parent = nullptr);

  // Asks the window system to show the window. Once it is on the screen, it paints itself
  // whenever events are handed over: the main window's build does that between deals.
  void Show();
  // Waits until the window system has shown the window (at most 3 s) and paints it. The message
  // loop is not running yet, so without this the window could stay blank until the main window
  // is complete.
  void PaintWhenShown();

  QLabel* Image1;
  QLabel* Label1;
};
