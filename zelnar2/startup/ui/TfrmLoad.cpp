#include "zelnar2/startup/ui/TfrmLoad.h"

#include <QApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include "zelnar2/artwork/Artwork.h"

namespace {
constexpr int kSplashWidth = 380;
constexpr int kSplashHeight = 150;
// How long the splash waits for the window system to map it before painting regardless.
constexpr int kExposeWaitMs = 3000;

}  // namespace

TfrmLoad::TfrmLoad(QWidget* parent) : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("frmLoad"));
  setFixedSize(kSplashWidth, kSplashHeight);
  // Button face behind the picture; it shows only if the picture were smaller.
  QPalette pal = palette();
  pal.setColor(QPalette::Window, pal.color(QPalette::Button));
  setPalette(pal);
  setAutoFillBackground(true);
  QFont face(QStringLiteral("MS Sans Serif"));
  face.setPixelSize(11);
  setFont(face);

  Image1 = new QLabel(this);
  Image1->setObjectName(QStringLiteral("Image1"));
  QPixmap picture;
  picture.loadFromData(artwork::SplashPicture(), "JPEG");
  Image1->setPixmap(picture);
  Image1->move(0, 0);
  Image1->adjustSize();

  Label1 = new QLabel(QStringLiteral("Label1"), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  QFont labelFace(QStringLiteral("MS Sans Serif"));
  labelFace.setPixelSize(13);
  Label1->setFont(labelFace);
  // A label fills no background of its own, so the picture shows around the text; its colour
  // is the window-text colour.
  Label1->move(24, 120);
  Label1->adjustSize();

  // No owner: centred on the whole screen, the main window not existing yet.
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect all = screen->geometry();
    move(all.x() + (all.width() - kSplashWidth) / 2, all.y() + (all.height() - kSplashHeight) / 2);
  }
}

void TfrmLoad::Show() {
  Label1->adjustSize();
  show();
  // The request goes out now, so the window system works on it while the main window is built.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TfrmLoad::PaintWhenShown() {
  // Only the window system's own events are handled here (mapping, exposure); input waits for the
  // message loop. The wait sleeps until the next event or the deadline rather than polling: with
  // a 5 ms poll the empty feed's first frame came 7 ms later (median of 11 rounds).
  QTimer deadline;  // ends the wait, and wakes it when nothing else does
  deadline.setSingleShot(true);
  deadline.start(kExposeWaitMs);
  // A splash the window manager closed meanwhile is never shown: nothing to wait for.
  while (isVisible() && windowHandle() && !windowHandle()->isExposed() && deadline.isActive())
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents |
                                    QEventLoop::WaitForMoreEvents);
  repaint();
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}
