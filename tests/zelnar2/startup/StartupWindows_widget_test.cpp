// The windows that start-up creates and the update branch, in process: splash, main window shell,
// the hidden popup, and the update message answered through the message hook.
#include <sys/stat.h>

#include <QElapsedTimer>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

#include "platform/os/InstanceName.h"
#include "platform/os/ProgramFolder.h"
#include "platform/os/ui/MessageBox.h"
#include "zelnar2/feed/GridGeometry.h"
#include "zelnar2/mainwindow/ui/TfrmZelnarMain.h"
#include "zelnar2/popup/ui/TfrmItem.h"
#include "zelnar2/startup/ui/TfrmLoad.h"
#include "zelnar2/startup/ui/Zelnar2Main.h"
#include "zelnar_settings.h"

class StartupWindowsTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY(runtime_.isValid());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_.path()));
    // The main window fetches its feed from the configured vendor address, where a demo site may
    // be serving on a developer's machine; a proxy on a closed port makes every request fail, so
    // the shell is the empty grid this test looks at.
    qputenv("http_proxy", "http://127.0.0.1:1");
  }

  void splashIsABorderlessPictureWithTheVersionOnItsLowerLeft() {
    TfrmLoad splash;
    splash.Label1->setText(QStringLiteral("V:3.0.1"));
    splash.Show();
    splash.PaintWhenShown();
    QVERIFY(splash.windowHandle()->isExposed());
    QVERIFY(splash.windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(splash.size(), QSize(380, 150));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QCOMPARE(splash.pos(),
             QPoint((screen.width() - 380) / 2, (screen.height() - 150) / 2) + screen.topLeft());
    QCOMPARE(splash.Image1->geometry(), QRect(0, 0, 380, 150));
    QCOMPARE(splash.Label1->pos(), QPoint(24, 120));
    // Auto-sized to the run-time caption, not the design one.
    QCOMPARE(splash.Label1->size(), splash.Label1->sizeHint());
    QCOMPARE(splash.Label1->font().pixelSize(), 13);
  }

  // The window manager may close the splash before it is ever painted: the start does not then
  // wait out the time it gives a splash to appear (3 s).
  void aSplashClosedBeforeItShowedIsNotWaitedFor() {
    TfrmLoad splash;
    splash.Show();
    splash.close();
    QElapsedTimer waited;
    waited.start();
    splash.PaintWhenShown();
    QVERIFY2(waited.elapsed() < 2000, qPrintable(QString::number(waited.elapsed())));
  }

  void mainWindowShell() {
    {
      TfrmZelnarMain frm;
      QVERIFY(!frm.isVisible());
      QCOMPARE(frm.objectName(), QStringLiteral("frmZelnarMain"));
      QCOMPARE(frm.windowTitle(), QString::fromUtf8("Zelnar\u2161"));
      QCOMPARE(frm.minimumSize(), QSize(grid::kClientWidth, grid::kClientHeight));
      QCOMPARE(frm.maximumSize(), QSize(grid::kClientWidth, grid::kClientHeight));
      const Qt::WindowFlags flags = frm.windowFlags();
      QVERIFY(flags & Qt::WindowMinimizeButtonHint);
      QVERIFY(flags & Qt::WindowCloseButtonHint);
      QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));

      QCOMPARE(frm.ScrollBox1->geometry(), QRect(0, 0, grid::kClientWidth, grid::kBoxHeight));
      QCOMPARE(frm.ScrollBox1->frameShape(), QFrame::Box);
      QCOMPARE(frm.ScrollBox1->frameShadow(), QFrame::Plain);
      QCOMPARE(frm.ScrollBox1->verticalScrollBar()->singleStep(), 8);
      QCOMPARE(frm.StatusBar1->geometry(),
               QRect(0, grid::kBoxHeight, grid::kClientWidth, grid::kStatusBarHeight));

      frm.show();
      QVERIFY(QTest::qWaitForWindowExposed(&frm));
      const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
      QCOMPARE(frm.y(), desktop.y() + (desktop.height() - grid::kOuterHeight) / 2);
      // A screen narrower than the window lets the platform keep it on screen.
      if (desktop.width() >= grid::kOuterWidth)
        QCOMPARE(frm.x(), desktop.x() + (desktop.width() - grid::kOuterWidth) / 2);
      // An empty white grid: the middle of the scroll box and a spot near its corner.
      const QImage shot = frm.grab().toImage();
      QCOMPARE(shot.pixelColor(grid::kClientWidth / 2, grid::kBoxHeight / 2), QColor(Qt::white));
      QCOMPARE(shot.pixelColor(5, 5), QColor(Qt::white));
    }
  }

  void startupPopupIsHiddenAndBorderless() {
    TfrmItem frmItem;
    QCOMPARE(frmItem.objectName(), QStringLiteral("frmItem"));
    QVERIFY(frmItem.isWindow());
    QVERIFY(frmItem.windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(!frmItem.isVisible());
  }

  void updateBranchTellsTheUserThenStartsTheUpdater() {
    QTemporaryDir program;
    QVERIFY(program.isValid());
    os::SetProgramFolderForTesting(QFile::encodeName(program.path()).toStdString());
    const QString record = program.filePath(QStringLiteral("argv.txt"));
    QFile updater(program.filePath(QStringLiteral("torvek")));
    QVERIFY(updater.open(QIODevice::WriteOnly));
    updater.write(
        "#!/bin/sh\nd=\"$(dirname \"$0\")\"\n"
        "printf '%s\\n' \"$#\" \"$@\" > \"$d/argv.part\" && mv \"$d/argv.part\" \"$d/argv.txt\"\n");
    updater.close();
    ::chmod(QFile::encodeName(updater.fileName()).constData(), 0755);

    struct Box {
      QWidget* owner;
      QString text, caption;
      os::MessageIcon icon;
      bool updaterAlreadyStarted;
    };
    QList<Box> boxes;
    os::SetMessageHookForTesting(
        [&](QWidget* owner, const QString& text, const QString& caption, os::MessageIcon icon) {
          boxes.append({owner, text, caption, icon, QFile::exists(record)});
        });

    // The name is given up before the updater starts, which starts the new deal browser.
    os::InstanceName name(QStringLiteral("TfrmZelnarMain"));
    QVERIFY(name.Held());
    startup::RunUpdateBranch(&name);
    QVERIFY(!name.Held());
    QVERIFY(!os::InstanceRunning(QStringLiteral("TfrmZelnarMain")));

    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].owner, nullptr);
    QCOMPARE(boxes[0].text, QString::fromUtf8("发现新版本程序,需要升级."));
    QCOMPARE(boxes[0].caption, QString::fromUtf8("系统升级提示"));
    QCOMPARE(boxes[0].icon, os::MessageIcon::Information);
    QVERIFY(!boxes[0].updaterAlreadyStarted);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 60000);
    QFile got(record);
    QVERIFY(got.open(QIODevice::ReadOnly));
    QCOMPARE(got.readAll(), QByteArray("1\n") + zelnar_settings::kLaunchToken + "\n");

    // Without an updater the box is all the user sees.
    QVERIFY(QFile::remove(updater.fileName()));
    QVERIFY(QFile::remove(record));
    startup::RunUpdateBranch();
    QCOMPARE(boxes.size(), 2);

    os::SetMessageHookForTesting({});
    os::SetProgramFolderForTesting("");
  }

 private:
  QTemporaryDir runtime_;
};

QTEST_MAIN(StartupWindowsTest)
#include "StartupWindows_widget_test.moc"
