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

  // Shows the window and paints it before returning. The message loop is not running yet, so
  // without this the window would stay blank until the main window is complete.
  void ShowAndPaint();

  QLabel* Image1;
  QLabel* Label1;
};
