#include "torvek/ui/TFrmTorvek.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFont>
#include <QGuiApplication>
#include <QPalette>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScreen>
#include <QStringList>
#include <QTextCursor>
#include <QTimer>
#include <algorithm>
#include <climits>

#include "platform/os/ui/ErrorReport.h"
#include "platform/os/ui/MessageBox.h"
#include "platform/rtl/Text.h"
#include "torvek/ui/TorvekIcon.h"

namespace {

constexpr int kOuterWidth = 446;
constexpr int kOuterHeight = 296;
// Until the window manager has framed the window, its frame is taken as the classic sizeable
// frame: 8 pixels at the sides and bottom and a 30-pixel caption.
constexpr int kGuessSide = 8;
constexpr int kGuessCaption = 30;

// The bar changes at most this often: under ten times a second, with room for a reader's clock.
constexpr qint64 kBarStepMs = 110;

int ClampToInt(int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, 0, INT_MAX)); }

class TEventPump : public http::IPump {
 public:
  void Pump() override { QCoreApplication::processEvents(); }
};

// "宋体" is not installed here; the name maps onto the CJK faces that are.
QFont SongFont16() {
  const QString song = QStringLiteral(u"宋体");
  if (QFont::substitutes(song).isEmpty())
    QFont::insertSubstitutions(
        song, QStringList{QStringLiteral("Noto Serif CJK SC"), QStringLiteral("WenQuanYi Zen Hei"),
                          QStringLiteral("Noto Sans CJK SC")});
  QFont f(song);
  f.setPixelSize(16);
  return f;
}

}  // namespace

// Hands the run's log, bar and host requests to the window, and the client's transfer events to
// the window's handlers.
class TFrmTorvek::Bridge : public torvek::IMemoLog,
                           public torvek::IProgressBar,
                           public torvek::IUpdateHost,
                           public http::ITransferEvents {
 public:
  explicit Bridge(TFrmTorvek& w) : w_(w) {}

  void Add(const rtl::Text& line) override { w_.MemoLog->appendPlainText(rtl::FromGbk(line)); }
  void AppendToLast(const rtl::Text& text) override {
    QTextCursor c(w_.MemoLog->document());
    c.movePosition(QTextCursor::End);
    c.insertText(rtl::FromGbk(text));
  }
  void SetPosition(int64_t position) override {
    w_.ShowOnBar(w_.barMaximum_, ClampToInt(position));
  }
  void RequestTermination() override { w_.RequestTermination(); }
  void ShowFailureBox() override {
    os::ShowMessage(nullptr, QString::fromUtf8("升级失败,请重新升级或重新安装."),
                    QString::fromUtf8("系统升级提示"), os::MessageIcon::Error);
  }
  void WorkBegin(http::WorkMode mode, int64_t expected) override {
    w_.IdHttpObjWorkBegin(mode, expected);
  }
  void Work(http::WorkMode mode, int64_t count) override { w_.IdHttpObjWork(mode, count); }
  void WorkEnd(http::WorkMode mode) override { w_.IdHttpObjWorkEnd(mode); }

 private:
  TFrmTorvek& w_;
};

TFrmTorvek::TFrmTorvek(torvek::UpdateSettings settings, torvek::IProcessStarter& starter,
                       QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      bridge_(std::make_unique<Bridge>(*this)),
      pump_(std::make_unique<TEventPump>()),
      IdAntiFreeze1(std::make_unique<http::AntiFreeze>(*pump_)) {
  CreateComponents();
  barDue_.setSingleShot(true);
  // A coarse timer may fire a little early, which would break the bar's step.
  barDue_.setTimerType(Qt::PreciseTimer);
  connect(&barDue_, &QTimer::timeout, this, &TFrmTorvek::ApplyBar);
  IdHttpObj.client().SetTransferEvents(bridge_.get());
  run_ = std::make_unique<torvek::TUpdateRun>(std::move(settings), *bridge_, *bridge_, IdHttpObj,
                                              *bridge_, starter);
}

TFrmTorvek::~TFrmTorvek() { IdHttpObj.client().SetTransferEvents(nullptr); }

void TFrmTorvek::CreateComponents() {
  setObjectName(QStringLiteral("FrmTorvek"));
  setWindowTitle(QString::fromUtf8("Zelnar\u2161在线升级"));
  setWindowIcon(artwork::TorvekIcon());
  QPalette pal = palette();
  pal.setColor(QPalette::Window, pal.color(QPalette::Button));
  setPalette(pal);
  setAutoFillBackground(true);
  setFont(SongFont16());

  resize(kOuterWidth - 2 * kGuessSide, kOuterHeight - kGuessCaption - kGuessSide);
  // Centred on the whole desktop, every monitor together.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect desktop = screen->virtualGeometry();
    move(desktop.x() + std::max(0, (desktop.width() - kOuterWidth) / 2),
         desktop.y() + std::max(0, (desktop.height() - kOuterHeight) / 2));
  }

  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  ProgressBar1->setGeometry(3, 8, 428, 17);
  ProgressBar1->setOrientation(Qt::Horizontal);
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  ProgressBar1->setTextVisible(false);
  barMaximum_ = ProgressBar1->maximum();

  MemoLog = new QPlainTextEdit(this);
  MemoLog->setObjectName(QStringLiteral("MemoLog"));
  MemoLog->setGeometry(2, 31, 430, 218);
  MemoLog->setReadOnly(true);
  MemoLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  MemoLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  MemoLog->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  MemoLog->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  setTabOrder(ProgressBar1, MemoLog);
  // What a screen reader calls them: the bar shows no text of its own.
  ProgressBar1->setAccessibleName(QStringLiteral(u"升级进度"));
  MemoLog->setAccessibleName(QStringLiteral(u"升级日志"));
}

void TFrmTorvek::FitOuterSize() {
  // Once the window manager has framed the window, the outer size is made exact whatever frame it
  // draws; before that the guessed frame stands.
  const QRect frame = frameGeometry();
  const QRect client = geometry();
  if (frame.size() != client.size())
    resize(kOuterWidth - (frame.width() - client.width()),
           kOuterHeight - (frame.height() - client.height()));
}

bool TFrmTorvek::event(QEvent* e) {
  const bool handled = QWidget::event(e);
  if (e->type() == QEvent::Show) FitOuterSize();
  if (e->type() == QEvent::WindowActivate) StartRun();
  // A desktop that keeps the focus where it was (focus-stealing prevention) may never activate a
  // window another program started: the run then starts right after the first paint.
  if (e->type() == QEvent::Paint && !painted_) {
    painted_ = true;
    QMetaObject::invokeMethod(this, &TFrmTorvek::StartRun, Qt::QueuedConnection);
  }
  return handled;
}

void TFrmTorvek::StartRun() {
  if (runStarted_) return;
  runStarted_ = true;
  // The frame is known by now; the run below holds the thread for a while.
  FitOuterSize();
  // The run blocks inside this event; nothing it raises may unwind through Qt.
  os::Guarded([this] { FormActivate(); });
  if (closeRequested_) RequestTermination();
}

void TFrmTorvek::FormActivate() {
  ++runsStarted_;
  updating_ = true;
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{updating_};
  run_->RunUpdate();
  // What the last transfer left held back shows before the run's box or the program's end.
  if (barDue_.isActive()) ApplyBar();
}

void TFrmTorvek::IdHttpObjWorkBegin(http::WorkMode, int64_t expected) {
  ShowOnBar(ClampToInt(expected), 0);
}

void TFrmTorvek::IdHttpObjWork(http::WorkMode, int64_t count) {
  ShowOnBar(barMaximum_, std::min(ClampToInt(count), barMaximum_));
}

void TFrmTorvek::IdHttpObjWorkEnd(http::WorkMode) {
  // A bar of unknown length shows a busy animation; once its transfer is over it stands full
  // instead of moving for ever.
  const int maximum = std::max(barMaximum_, 1);
  ShowOnBar(maximum, maximum);
}

void TFrmTorvek::ShowOnBar(int maximum, int value) {
  // A transfer reports every block it moves, hundreds a second. The bar, and what a screen reader
  // is told of it, changes at most once per kBarStepMs; a value held back meanwhile is shown once
  // the step has passed and the window's events run (the anti-freeze's pump or the event loop).
  barMaximum_ = maximum;
  barValue_ = value;
  const qint64 since = barChanged_.isValid() ? barChanged_.elapsed() : kBarStepMs;
  if (since < kBarStepMs) {
    if (!barDue_.isActive()) barDue_.start(static_cast<int>(kBarStepMs - since));
    return;
  }
  ApplyBar();
}

void TFrmTorvek::ApplyBar() {
  barDue_.stop();
  if (ProgressBar1->maximum() == barMaximum_ && ProgressBar1->value() == barValue_) return;
  ProgressBar1->setMaximum(barMaximum_);
  ProgressBar1->setValue(barValue_);
  barChanged_.start();
}

void TFrmTorvek::RequestTermination() {
  terminationRequested_ = true;
  // Takes effect once the running handler has returned to the event loop.
  QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                            Qt::QueuedConnection);
}

void TFrmTorvek::closeEvent(QCloseEvent* e) {
  if (updating_) {
    // The run goes on to its end (start or failure box included); the program ends after it.
    closeRequested_ = true;
    e->ignore();
    return;
  }
  RequestTermination();
  e->accept();
}
