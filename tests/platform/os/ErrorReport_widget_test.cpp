/*
 * Throws from event handlers, timer slots and a guarded call, and checks that each error ends as a
 * message instead of stopping the program. A hook installed before each test appends every message
 * to shown_, which the tests then read back. The errors start inside Qt's event delivery, so the
 * tests depend on the application object that main creates.
 */
#include <QTimer>
#include <QtTest>
#include <stdexcept>
#include <vector>

#include "platform/os/ui/ErrorReport.h"
#include "platform/os/ui/MessageBox.h"

namespace {

struct Shown {
  QString text;
  QString caption;
  os::MessageIcon icon;
};

// An object whose every event handler fails, the way a click or timer handler can.
class Throwing : public QObject {
 public:
  int handled = 0;
  bool event(QEvent* e) override {
    if (e->type() == QEvent::User) {
      ++handled;
      throw std::runtime_error("Cannot create file \"/nope/图片.jpg\".");
    }
    if (e->type() == QEvent::User + 1) {
      ++handled;
      // An int has no what() text, so the test can only ask that the message is not empty.
      throw 42;
    }
    return QObject::event(e);
  }
};

}  // namespace

class ErrorReportTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    shown_.clear();
    os::SetMessageHookForTesting([this](QWidget*, const QString& text, const QString& caption,
                                        os::MessageIcon icon) {
      shown_.push_back({text, caption, icon});
    });
    QCoreApplication::setApplicationName(QString::fromUtf8("Zelnar\u2161"));
  }
  // The hook captures this, so it is removed after each test rather than left pointing at the
  // fixture.
  void cleanup() { os::SetMessageHookForTesting({}); }

  void errorFromAnEventIsShownAndTheProgramGoesOn() {
    Throwing target;
    QCoreApplication::postEvent(&target, new QEvent(QEvent::User));
    QCoreApplication::postEvent(&target, new QEvent(QEvent::Type(QEvent::User + 1)));
    // Both events are delivered in this one call. If the first error escaped it, the second event
    // would not be handled and handled would stay at 1.
    QCoreApplication::processEvents();
    QCOMPARE(target.handled, 2);
    QCOMPARE(int(shown_.size()), 2);
    QCOMPARE(shown_[0].text, QString::fromUtf8("Cannot create file \"/nope/图片.jpg\"."));
    QCOMPARE(shown_[0].caption, QString::fromUtf8("Zelnar\u2161"));
    QVERIFY(shown_[0].icon == os::MessageIcon::Error);
    QVERIFY(!shown_[1].text.isEmpty());

    // The loop still runs after the errors.
    bool ticked = false;
    QTimer::singleShot(0, [&] { ticked = true; });
    QTRY_VERIFY(ticked);
  }

  void errorFromATimerSlotIsShown() {
    QTimer::singleShot(0, [] { throw std::runtime_error("tick failed"); });
    QTRY_COMPARE(int(shown_.size()), 1);
    QCOMPARE(shown_[0].text, QStringLiteral("tick failed"));
  }

  void guardedReportsTheCaptionOfTheCurrentTitle() {
    // Changed after init() has set another name, so a caption remembered from earlier would fail
    // here.
    QCoreApplication::setApplicationName(QString::fromUtf8("Zelnar\u2161在线升级"));
    os::Guarded([] { throw std::runtime_error("run failed"); });
    QCOMPARE(int(shown_.size()), 1);
    QCOMPARE(shown_[0].caption, QString::fromUtf8("Zelnar\u2161在线升级"));
  }

 private:
  std::vector<Shown> shown_;
};

int main(int argc, char** argv) {
  // QTEST_MAIN would create a stock application object, so main is written out to run the tests
  // under this one.
  os::ReportingApplication app(argc, argv);
  ErrorReportTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "ErrorReport_widget_test.moc"
