/*
 * Checks that a registered instance can be found for as long as its owner object lives, and that
 * leftovers in the runtime folder are not taken for one. Each test gets an empty folder through
 * XDG_RUNTIME_DIR, so no name carries over from one test to the next or from the user's session.
 * Destroying the owner is what gives the name up, which is why the tests control lifetimes with
 * inner scopes and reset().
 */
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <cstring>
#include <memory>

#include "platform/os/ui/SingleInstance.h"

class SingleInstanceTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    runtime_ = std::make_unique<QTemporaryDir>();
    QVERIFY(runtime_->isValid());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_->path()));
  }

  void registeredWhileTheOwnerLives() {
    QVERIFY(!os::InstanceRunning(kClass));
    auto owner = std::make_unique<QObject>();
    os::RegisterInstance(kClass, owner.get());
    QVERIFY(os::InstanceRunning(kClass));
    QVERIFY(!os::InstanceRunning(QStringLiteral("TFrmTorvek")));
    // Asked many times without the loop running in between: still found.
    for (int i = 0; i < 200; ++i) QVERIFY(os::InstanceRunning(kClass));
    owner.reset();
    QVERIFY(!os::InstanceRunning(kClass));
    QVERIFY(QDir(runtime_->path()).entryList(QDir::System | QDir::Files).isEmpty());
  }

  void socketLeftByACrashDoesNotCountAndIsTakenOver() {
    // A socket file that nobody listens on, as a killed instance leaves it.
    const QString path = onlySocketPathAfterRegistering();
    makeDeadSocket(path);
    QVERIFY(QFile::exists(path));
    QVERIFY(!os::InstanceRunning(kClass));

    QObject owner;
    os::RegisterInstance(kClass, &owner);
    QVERIFY(os::InstanceRunning(kClass));
  }

  void aLiveInstanceKeepsItsSocket() {
    QObject first;
    os::RegisterInstance(kClass, &first);
    {
      // Two starts that both got past the test register one after the other.
      QObject second;
      // The second owner dies at the end of this block while the first still lives. Its cleanup
      // must not remove the socket that the first one listens on.
      os::RegisterInstance(kClass, &second);
    }
    QVERIFY(os::InstanceRunning(kClass));
  }

  void theLoserOfAStartRaceTakesTheNameOnceItIsFree() {
    auto first = std::make_unique<QObject>();
    QObject second;
    os::RegisterInstance(kClass, first.get());
    os::RegisterInstance(kClass, &second);
    QVERIFY(os::InstanceRunning(kClass));
    first.reset();
    // The second keeps trying and becomes the instance that later starts find.
    QTRY_VERIFY_WITH_TIMEOUT(os::InstanceRunning(kClass), 30000);
    // Looks again over about half a second, so a name that is taken and then dropped by a further
    // retry would be noticed.
    for (int i = 0; i < 5; ++i) {
      QTest::qWait(100);
      QVERIFY(os::InstanceRunning(kClass));
    }
  }

  void aPlainFileInThePlaceIsNoInstance() {
    const QString path = onlySocketPathAfterRegistering();
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QVERIFY(!os::InstanceRunning(kClass));
  }

 private:
  // Where the socket of kClass lives, found by registering once and looking.
  QString onlySocketPathAfterRegistering() {
    // Stays empty unless exactly one entry is found. The owner is gone before the return, so the
    // caller gets a path that is free to fill.
    QString path;
    {
      QObject owner;
      os::RegisterInstance(kClass, &owner);
      // QDir lists sockets only under System; Files alone would miss them.
      const QStringList files = QDir(runtime_->path()).entryList(QDir::System | QDir::Files);
      if (files.size() == 1) path = runtime_->filePath(files[0]);
    }
    return path;
  }

  static void makeDeadSocket(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The path must be shorter than sun_path, since no length is checked here; the zeroed addr
    // supplies the ending zero.
    std::memcpy(addr.sun_path, name.constData(), name.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // bind creates the file, and closing the descriptor without unlinking leaves it behind. A
    // failed QVERIFY returns from this helper only, so the calling test runs on.
    QVERIFY(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0);
    ::close(fd);
  }

  const QString kClass = QStringLiteral("TfrmZelnarMain");
  std::unique_ptr<QTemporaryDir> runtime_;
};

QTEST_MAIN(SingleInstanceTest)
#include "SingleInstance_widget_test.moc"
