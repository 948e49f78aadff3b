// The updater's window offscreen: its layout, the progress bar following the client's transfer
// events while the pump keeps the window alive, the log of a whole run, one run per process, and
// an error that escapes the run.
#include <QAccessible>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <vector>

#include "platform/os/ui/MessageBox.h"
#include "tests/support/Nginx.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TempDir.h"
#include "tests/torvek/UpdateFixtures.h"
#include "torvek/ui/TFrmTorvek.h"

using testsupport::ScriptedServer;

namespace {

// Shows the window; its run is over at once (no key, no vendor), leaving the bar to the test.
bool ShownWithItsRunOver(TFrmTorvek& w) {
  w.show();
  w.activateWindow();
  return QTest::qWaitFor([&] { return w.RunsStarted() == 1 && !w.Updating(); }, 30000);
}

class NoStarter : public torvek::IProcessStarter {
 public:
  bool Start(const rtl::Text& path) override {
    started.push_back(path);
    return true;
  }
  std::vector<std::string> started;
};

struct Sample {
  int maximum;
  int value;
};

// Counts the paint events that a widget receives.
class PaintCounter : public QObject {
 public:
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
};

}  // namespace

class TFrmTorvekTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY(runtime_.isValid());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_.path()));
    qunsetenv("http_proxy");
    QCoreApplication::setApplicationName(QString::fromUtf8("Zelnar\u2161在线升级"));
  }
  void cleanup() { os::SetMessageHookForTesting({}); }

  // A screen reader reads the log as text and the bar as a progress bar with its value.
  void aScreenReaderReadsTheLogAndTheBar() {
    testsupport::TempDir dir;
    NoStarter starter;
    TFrmTorvek w({dir.path(), "http://127.0.0.1:1", ""}, starter);
    w.MemoLog->appendPlainText(QString::fromUtf8("系统正在升级......"));
    w.ProgressBar1->setMaximum(5000);
    w.ProgressBar1->setValue(1250);
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(w.ProgressBar1);
    QCOMPARE(bar->role(), QAccessible::ProgressBar);
    QVERIFY(!bar->text(QAccessible::Name).isEmpty());
    QCOMPARE(bar->valueInterface()->currentValue().toInt(), 1250);
    QCOMPARE(bar->valueInterface()->maximumValue().toInt(), 5000);
    QAccessibleInterface* log = QAccessible::queryAccessibleInterface(w.MemoLog);
    QCOMPARE(log->role(), QAccessible::EditableText);
    QVERIFY(log->state().readOnly);
    QVERIFY(!log->text(QAccessible::Name).isEmpty());
    QCOMPARE(log->textInterface()->text(0, log->textInterface()->characterCount()),
             QString::fromUtf8("系统正在升级......"));
  }

  void layoutAsDesigned() {
    testsupport::TempDir dir;
    NoStarter starter;
    TFrmTorvek w({dir.path(), "http://127.0.0.1:1", ""}, starter);
    QCOMPARE(w.windowTitle(), QString::fromUtf8("Zelnar\u2161在线升级"));
    QCOMPARE(w.ProgressBar1->geometry(), QRect(3, 8, 428, 17));
    QCOMPARE(w.ProgressBar1->maximum(), 100);
    QCOMPARE(w.ProgressBar1->value(), 0);
    QCOMPARE(w.MemoLog->geometry(), QRect(2, 31, 430, 218));
    QVERIFY(w.MemoLog->isReadOnly());
    QCOMPARE(w.MemoLog->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(w.MemoLog->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(w.MemoLog->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    QVERIFY(w.MemoLog->toPlainText().isEmpty());
    QCOMPARE(w.font().pixelSize(), 16);
    QVERIFY(!(w.windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(w.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(w.windowFlags() & Qt::WindowCloseButtonHint);
    QVERIFY(!w.windowIcon().isNull());
  }

  // The bar during one GET of the window's client: sampled by a timer that only the anti-freeze
  // pump can run, while the server holds back the rest of the body.
  void barFollowsTheTransfers_data() {
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("rest");
    QTest::addColumn<int>("midMaximum");
    QTest::addColumn<int>("endMaximum");
    const QByteArray body(5000, 'x');
    QTest::newRow("stated length 5000")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n") << body.left(1000)
        << body.mid(1000) << 5000 << 5000;
    QTest::newRow("up to the close")
        << QByteArray("HTTP/1.1 200 OK\r\n\r\n") << body.left(1000) << body.mid(1000) << 0 << 1;
    QTest::newRow("chunked") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n")
                             << QByteArray("bb8\r\n") + body.left(1000)
                             << body.mid(1000, 2000) + "\r\n7d0\r\n" + body.mid(3000) +
                                    "\r\n0\r\n\r\n"
                             << 3000 << 2000;
  }
  void barFollowsTheTransfers() {
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, rest);
    QFETCH(int, midMaximum);
    QFETCH(int, endMaximum);
    testsupport::TempDir dir;
    NoStarter starter;
    TFrmTorvek w({dir.path(), "http://127.0.0.1:1", ""}, starter);
    // Only this test's GET moves the bar.
    QVERIFY(ShownWithItsRunOver(w));

    std::vector<Sample> samples;
    std::atomic<int> midSamples{0};
    QTimer timer;
    connect(&timer, &QTimer::timeout, [&] {
      samples.push_back({w.ProgressBar1->maximum(), w.ProgressBar1->value()});
      // The bar shows what has come while the rest is held back (or, of unknown length, that
      // the transfer is under way).
      if (w.ProgressBar1->maximum() == midMaximum &&
          (midMaximum == 0 || w.ProgressBar1->value() > 0))
        ++midSamples;
    });
    timer.start(5);
    ScriptedServer server;
    server.AddConnection()
        .ReadRequest()
        .Send((head + first).toStdString())
        .WaitUntil([&] { return midSamples.load() >= 2; })
        .Send(rest.toStdString())
        .Close();
    PaintCounter painted;
    w.ProgressBar1->installEventFilter(&painted);
    const std::string body = w.IdHttpObj.Get(server.Url("/file.bin"));
    timer.stop();
    // The bar was painted while the request still blocked: the pump keeps the window alive.
    QVERIFY(painted.paints > 0);
    QCOMPARE(body.size(), size_t(5000));

    bool sawMid = false;
    int last = -1;
    for (const Sample& s : samples) {
      if (s.maximum != midMaximum) continue;
      sawMid = true;
      QVERIFY2(s.value >= last, "the position went back within a transfer");
      last = s.value;
      // Until the bar's next step it may still show the transfer's start.
      if (midMaximum > 0) QVERIFY(s.value >= 0 && s.value < midMaximum);
    }
    QVERIFY2(sawMid, "the bar never showed the expected count during the transfer");
    // Over, the bar stands full once its step has passed; a transfer of unknown length leaves no
    // busy animation behind.
    QTRY_COMPARE(w.ProgressBar1->maximum(), endMaximum);
    QTRY_COMPARE(w.ProgressBar1->value(), endMaximum);
    QVERIFY(w.ProgressBar1->maximum() > 0);
  }

  // A transfer reports every block; the bar, and what a reader is told of it, changes at most
  // once per 110 ms, under ten times a second, and still ends on the last count reported.
  void barChangesAtMostTenTimesASecond() {
    testsupport::TempDir dir;
    NoStarter starter;
    TFrmTorvek w({dir.path(), "http://127.0.0.1:1", ""}, starter);
    QVERIFY(ShownWithItsRunOver(w));
    QTest::qWait(200);  // a bar step the run held back is shown by now

    QElapsedTimer clock;
    clock.start();
    std::vector<qint64> changes;
    connect(w.ProgressBar1, &QProgressBar::valueChanged,
            [&] { changes.push_back(clock.elapsed()); });
    w.IdHttpObjWorkBegin(http::WorkMode::Read, 1000000);
    for (int count = 1000; count <= 999000; count += 1000) {
      w.IdHttpObjWork(http::WorkMode::Read, count);
      QCoreApplication::processEvents();
      QThread::usleep(1000);
    }
    QTRY_COMPARE(w.ProgressBar1->value(), 999000);
    w.IdHttpObjWorkEnd(http::WorkMode::Read);
    QTRY_COMPARE(w.ProgressBar1->value(), 1000000);

    QVERIFY2(changes.size() >= 5, "the bar did not move during the transfer");
    for (size_t i = 1; i < changes.size(); ++i)
      QVERIFY2(changes[i] - changes[i - 1] >= 105,
               qPrintable(QStringLiteral("changes %1 ms apart").arg(changes[i] - changes[i - 1])));
  }

  void firstActivationRunsTheUpdateOnceAndLogsIt() {
    testsupport::TempDir site, program;
    torvektest::VendorKey key;
    const std::string base = "http://127.0.0.1:";
    testsupport::Nginx nginx(site.path());
    const std::string url = base + std::to_string(nginx.port());
    const std::string manifest =
        torvektest::Manifest(torvektest::FileElement(url + "/files/a", "a.dat", "AAAA") +
                             torvektest::FileElement(url + "/files/missing", "b.dat", "B") +
                             torvektest::FileElement(url + "/files/c", "lib\\c.dat", "CC"));
    site.write("software/zelnar_torvek.xml", QByteArray::fromStdString(manifest));
    site.write("software/zelnar_torvek.xml.sig", QByteArray::fromStdString(key.Sign(manifest)));
    site.write("files/a", "AAAA");
    site.write("files/c", "CC");
    program.write("Zelnar2", "old");

    QStringList boxes;
    os::SetMessageHookForTesting(
        [&](QWidget*, const QString& text, const QString& caption, os::MessageIcon icon) {
          QCOMPARE(icon, os::MessageIcon::Error);
          boxes << caption + ": " + text;
        });
    NoStarter starter;
    TFrmTorvek w({program.path(), url, key.PublicBase64()}, starter);
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitFor([&] { return w.RunsStarted() == 1 && !w.Updating(); }, 30000));
    const QStringList expected = {
        QString::fromUtf8("系统正在升级......"),
        QString::fromUtf8("a.dat: 正在下载......成功!"),
        QString::fromUtf8("b.dat: 正在下载......失败!"),
        QString::fromUtf8("lib\\c.dat: 正在下载......成功!"),
    };
    QCOMPARE(w.MemoLog->toPlainText().split('\n'), expected);
    QCOMPARE(boxes, QStringList{QString::fromUtf8("系统升级提示: 升级失败,请重新升级或重新安装.")});
    QVERIFY(starter.started.empty());
    QVERIFY(w.TerminationRequested());
    // One file failed, so none is replaced and none of the fetched ones stays behind.
    QVERIFY(!testsupport::Exists(program.path() + "a.dat"));
    QVERIFY(!testsupport::Exists(program.path() + "lib/c.dat"));
    QVERIFY(!testsupport::Exists(program.path() + "lib/c.dat.tmp"));

    // Another window takes the focus and gives it back: no second run.
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitFor([&] { return other.isActiveWindow(); }, 5000));
    w.activateWindow();
    QVERIFY(QTest::qWaitFor([&] { return w.isActiveWindow(); }, 5000));
    QCOMPARE(w.RunsStarted(), 1);
    QCOMPARE(w.MemoLog->toPlainText().split('\n'), expected);
  }

  void errorEscapingTheRunIsShownAndTheWindowStays() {
    testsupport::TempDir site, program;
    torvektest::VendorKey key;
    testsupport::Nginx nginx(site.path());
    const std::string url = "http://127.0.0.1:" + std::to_string(nginx.port());
    const std::string manifest =
        torvektest::Manifest("<FILE SOURCEFILE='" + url + "/files/a' SHA256='' SIZE='1'/>");
    site.write("software/zelnar_torvek.xml", QByteArray::fromStdString(manifest));
    site.write("software/zelnar_torvek.xml.sig", QByteArray::fromStdString(key.Sign(manifest)));
    QStringList captions;
    os::SetMessageHookForTesting(
        [&](QWidget*, const QString&, const QString& caption, os::MessageIcon icon) {
          QCOMPARE(icon, os::MessageIcon::Error);
          captions << caption;
        });
    NoStarter starter;
    TFrmTorvek w({program.path(), url, key.PublicBase64()}, starter);
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitFor([&] { return w.RunsStarted() == 1 && !w.Updating(); }, 30000));
    QCOMPARE(captions, QStringList{QString::fromUtf8("Zelnar\u2161在线升级")});
    QVERIFY(!w.TerminationRequested());
    QVERIFY(w.isVisible());
    QCOMPARE(w.MemoLog->toPlainText(), QString::fromUtf8("系统正在升级......"));
  }

  // A close during a transfer waits for the run, which still fetches the next file; then the
  // program is asked to end.
  void closeDuringTheRunLetsItFinish() {
    testsupport::TempDir program;
    torvektest::VendorKey key;
    ScriptedServer server;
    const std::string url = server.Url("");
    const std::string manifest =
        torvektest::Manifest(torvektest::FileElement(url + "/a", "a.dat", "AAAA") +
                             torvektest::FileElement(url + "/b", "b.dat", "BB"));
    std::atomic<bool> closed{false};
    server.AddConnection().ReadRequest().Send(ScriptedServer::Reply("200 OK", manifest)).Close();
    server.AddConnection()
        .ReadRequest()
        .Send(ScriptedServer::Reply("200 OK", key.Sign(manifest)))
        .Close();
    server.AddConnection()
        .ReadRequest()
        .Send("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nAA")
        .WaitUntil([&] { return closed.load(); })
        .Send("AA")
        .Close();
    server.AddConnection().ReadRequest().Send(ScriptedServer::Reply("200 OK", "BB"));
    NoStarter starter;
    program.write("Zelnar2", "old");
    TFrmTorvek w({program.path(), url, key.PublicBase64()}, starter);
    QTimer closer;
    connect(&closer, &QTimer::timeout, [&] {
      if (w.ProgressBar1->maximum() == 4 && !closed) {
        w.close();
        closed = true;
      }
    });
    closer.start(5);
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitFor([&] { return w.RunsStarted() == 1 && !w.Updating(); }, 30000));
    QVERIFY(closed);
    QCOMPARE(w.MemoLog->toPlainText().split('\n').size(), 3);
    QCOMPARE(testsupport::ReadAll(program.path() + "b.dat"), QByteArray("BB"));
    QCOMPARE(starter.started, std::vector<std::string>{program.path() + "Zelnar2"});
    QVERIFY(w.TerminationRequested());
  }

 private:
  QTemporaryDir runtime_;
};

QTEST_MAIN(TFrmTorvekTest)
#include "TFrmTorvek_widget_test.moc"
