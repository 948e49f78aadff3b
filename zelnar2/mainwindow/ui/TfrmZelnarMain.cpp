#include "zelnar2/mainwindow/ui/TfrmZelnarMain.h"

#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>

#include "platform/os/ui/SingleInstance.h"
#include "zelnar2/artwork/ui/ZelnarIcon.h"

namespace {
constexpr int kClientWidth = 818;
constexpr int kClientHeight = 550;
// The outer size the window is given when created; placement uses it, the window system drawing
// the frame itself.
constexpr int kOuterWidth = 824;
constexpr int kOuterHeight = 590;
constexpr int kStatusBarHeight = 19;
constexpr int kScrollLine = 8;
}  // namespace

TfrmZelnarMain::TfrmZelnarMain(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint) {
  CreateComponents();
  FormCreate();
  // Only now may a second start see this one: the window exists, still hidden.
  os::RegisterInstance(QString::fromLatin1(kWindowClass), this);
}

void TfrmZelnarMain::CreateComponents() {
  setObjectName(QStringLiteral("frmZelnarMain"));
  setWindowTitle(QString::fromUtf8("Zelnar\u2161"));
  setWindowIcon(artwork::ZelnarIcon());
  // Single, non-sizeable border: the client area never changes.
  setFixedSize(kClientWidth, kClientHeight);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, pal.color(QPalette::Button));
  setPalette(pal);
  QFont face(QStringLiteral("MS Sans Serif"));
  face.setPixelSize(11);
  setFont(face);

  ScrollBox1 = new QScrollArea(this);
  ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
  ScrollBox1->setGeometry(0, 0, kClientWidth, kClientHeight - kStatusBarHeight);
  // A flat single-line border, no bevels, white inside.
  ScrollBox1->setFrameStyle(QFrame::Box | QFrame::Plain);
  ScrollBox1->setLineWidth(1);
  QPalette white = ScrollBox1->palette();
  white.setColor(QPalette::Window, Qt::white);
  white.setColor(QPalette::Base, Qt::white);
  ScrollBox1->setPalette(white);
  ScrollBox1->setBackgroundRole(QPalette::Base);
  ScrollBox1->setWidgetResizable(false);
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("ScrollBox1Content"));
  content->setPalette(white);
  content->setAutoFillBackground(true);
  content->resize(ScrollBox1->viewport()->size());
  ScrollBox1->setWidget(content);
  ScrollBox1->verticalScrollBar()->setSingleStep(kScrollLine);
  ScrollBox1->horizontalScrollBar()->setSingleStep(kScrollLine);

  StatusBar1 = new QStatusBar(this);
  StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
  StatusBar1->setSizeGripEnabled(false);
  StatusBar1->setGeometry(0, kClientHeight - kStatusBarHeight, kClientWidth, kStatusBarHeight);
}

void TfrmZelnarMain::FormCreate() {
  // The grid's start-up work goes here: the program clock, the feed and the cache clean-up.
}

void TfrmZelnarMain::showEvent(QShowEvent* event) {
  // Centred on the whole desktop (every screen together) when first shown, by the outer size.
  if (!FPlaced) {
    FPlaced = true;
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      const QRect all = screen->virtualGeometry();
      move(all.x() + (all.width() - kOuterWidth) / 2, all.y() + (all.height() - kOuterHeight) / 2);
    }
  }
  QWidget::showEvent(event);
}
