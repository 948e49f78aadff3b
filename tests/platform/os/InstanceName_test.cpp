// The single-instance name: taken at start, so of starts at the same moment exactly one goes on;
// a name left by a crash does not count; the folder it lives in is private to the user, and
// nothing another account leaves in the way stops a start or makes it wait.
#include "platform/os/InstanceName.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TempDir.h"

namespace {

using testsupport::TempDir;

const QString kClass = QStringLiteral("TfrmZelnarMain");

// Points the runtime folder and the temporary folder at fresh folders, or unsets the first.
class InstanceNameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedRuntime_ = qgetenv("XDG_RUNTIME_DIR");
    savedTmp_ = qgetenv("TMPDIR");
    ::chmod(runtime_.path().c_str(), 0700);
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime_.path()));
    qputenv("TMPDIR", QByteArray::fromStdString(tmp_.path()));
  }
  void TearDown() override {
    qputenv("XDG_RUNTIME_DIR", savedRuntime_);
    qputenv("TMPDIR", savedTmp_);
  }
  std::string Fallback(int i = 0) const {
    std::string f = tmp_.path() + "zelnar-" + std::to_string(::geteuid());
    return i == 0 ? f : f + "-" + std::to_string(i);
  }
  std::string SocketIn(const std::string& folder) const {
    return folder + "/TfrmZelnarMain-" + std::to_string(::geteuid());
  }

  TempDir runtime_;
  TempDir tmp_;

 private:
  QByteArray savedRuntime_;
  QByteArray savedTmp_;
};

// A socket file that nobody listens on, as a killed instance leaves it.
void MakeDeadSocket(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  ::close(fd);
}

TEST_F(InstanceNameTest, HeldWhileItLivesAndASecondTakerEnds) {
  EXPECT_FALSE(os::InstanceRunning(kClass));
  {
    os::InstanceName first(kClass);
    EXPECT_TRUE(first.Held());
    EXPECT_FALSE(first.AnotherRunning());
    EXPECT_TRUE(os::InstanceRunning(kClass));
    EXPECT_FALSE(os::InstanceRunning(QStringLiteral("TFrmTorvek")));
    // Asked many times without anyone accepting: still found.
    for (int i = 0; i < 300; ++i) ASSERT_TRUE(os::InstanceRunning(kClass));
    os::InstanceName second(kClass);
    EXPECT_FALSE(second.Held());
    EXPECT_TRUE(second.AnotherRunning());
    EXPECT_TRUE(os::InstanceRunning(kClass)) << "the loser took the name away";
  }
  EXPECT_FALSE(os::InstanceRunning(kClass));
  EXPECT_TRUE(QDir(QString::fromStdString(runtime_.path()))
                  .entryList(QDir::System | QDir::Files | QDir::Hidden)
                  .isEmpty())
      << "files left behind";
}

TEST_F(InstanceNameTest, StartsAtTheSameMomentLetExactlyOneGoOn) {
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE(round);
    constexpr int kStarts = 6;
    std::vector<std::unique_ptr<os::InstanceName>> names(kStarts);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kStarts; ++i)
      threads.emplace_back([&, i] {
        ++ready;
        while (ready.load() < kStarts) {
        }
        names[i] = std::make_unique<os::InstanceName>(kClass);
      });
    for (std::thread& t : threads) t.join();
    int held = 0, ended = 0;
    for (const auto& n : names) {
      held += n->Held();
      ended += n->AnotherRunning();
    }
    EXPECT_EQ(held, 1);
    EXPECT_EQ(ended, kStarts - 1);
  }
}

TEST_F(InstanceNameTest, WhatACrashLeavesDoesNotCount) {
  // A dead socket, and a plain file, in the name's place.
  for (const bool plainFile : {false, true}) {
    SCOPED_TRACE(plainFile);
    const std::string path = SocketIn(runtime_.path().substr(0, runtime_.path().size() - 1));
    ::unlink(path.c_str());
    if (plainFile)
      runtime_.write("TfrmZelnarMain-" + std::to_string(::geteuid()), "x");
    else
      MakeDeadSocket(path);
    EXPECT_FALSE(os::InstanceRunning(kClass));
    os::InstanceName name(kClass);
    EXPECT_TRUE(name.Held());
    EXPECT_TRUE(os::InstanceRunning(kClass));
  }
}

TEST_F(InstanceNameTest, GivingUpLeavesANameTakenMeanwhileAlone) {
  auto first = std::make_unique<os::InstanceName>(kClass);
  ASSERT_TRUE(first->Held());
  // Another start found the name stale at an unlucky moment and took it over.
  const std::string path = SocketIn(runtime_.path().substr(0, runtime_.path().size() - 1));
  ::unlink(path.c_str());
  os::InstanceName second(kClass);
  ASSERT_TRUE(second.Held());
  first.reset();
  EXPECT_TRUE(os::InstanceRunning(kClass));
}

TEST_F(InstanceNameTest, WithoutAPrivateRuntimeFolderTheNameLivesInAPrivateFolderOfItsOwn) {
  struct Case {
    const char* name;
    bool runtimeSet;
    mode_t runtimeMode;
  };
  for (const Case& c : {Case{"runtime folder unset", false, 0700},
                        Case{"runtime folder open to others", true, 0755}}) {
    SCOPED_TRACE(c.name);
    if (c.runtimeSet) {
      ::chmod(runtime_.path().c_str(), c.runtimeMode);
    } else {
      qunsetenv("XDG_RUNTIME_DIR");
    }
    {
      os::InstanceName name(kClass);
      EXPECT_TRUE(name.Held());
      struct stat st {};
      ASSERT_EQ(::lstat(Fallback().c_str(), &st), 0);
      EXPECT_TRUE(S_ISDIR(st.st_mode));
      EXPECT_EQ(st.st_mode & 0777, 0700u);
      EXPECT_EQ(st.st_uid, ::geteuid());
      ASSERT_EQ(::lstat(SocketIn(Fallback()).c_str(), &st), 0);
      EXPECT_TRUE(S_ISSOCK(st.st_mode));
      EXPECT_TRUE(os::InstanceRunning(kClass));
      EXPECT_TRUE(os::InstanceName(kClass).AnotherRunning());
    }
    EXPECT_FALSE(os::InstanceRunning(kClass));
  }
}

TEST_F(InstanceNameTest, SquattedFoldersArePassedOverAndNeverStopAStart) {
  qunsetenv("XDG_RUNTIME_DIR");
  // What another account, or a mistake, can leave where the private folder goes: a folder open to
  // others, a plain file, a link to a folder, and (as root) a private folder of another account.
  TempDir elsewhere;
  ASSERT_EQ(::mkdir(Fallback(0).c_str(), 0777), 0);
  ::chmod(Fallback(0).c_str(), 0777);
  tmp_.write("zelnar-" + std::to_string(::geteuid()) + "-1", "squatted");
  ASSERT_EQ(::symlink(elsewhere.path().c_str(), Fallback(2).c_str()), 0);
  int next = 3;
  if (::geteuid() == 0) {
    ASSERT_EQ(::mkdir(Fallback(3).c_str(), 0700), 0);
    ASSERT_EQ(::chown(Fallback(3).c_str(), 65534, 65534), 0);
    next = 4;
  }
  {
    os::InstanceName name(kClass);
    EXPECT_TRUE(name.Held());
    struct stat st {};
    EXPECT_EQ(::lstat(SocketIn(Fallback(next)).c_str(), &st), 0)
        << "not in the first usable folder";
    EXPECT_TRUE(os::InstanceName(kClass).AnotherRunning());
  }
  // Every candidate squatted: the program still starts, without a name.
  for (int i = next; i < 8; ++i) {
    ::rmdir(Fallback(i).c_str());
    tmp_.write("zelnar-" + std::to_string(::geteuid()) + "-" + std::to_string(i), "squatted");
  }
  QElapsedTimer timer;
  timer.start();
  os::InstanceName name(kClass);
  EXPECT_FALSE(name.Held());
  EXPECT_FALSE(name.AnotherRunning());
  EXPECT_LT(timer.elapsed(), 1000);
}

TEST_F(InstanceNameTest, AHeldFolderLockNeverMakesAStartWait) {
  const std::string folder = runtime_.path().substr(0, runtime_.path().size() - 1);
  // Held through a descriptor of its own, as another process holds it.
  const int lockFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(::flock(lockFd, LOCK_EX | LOCK_NB), 0);
  {
    // With the name free, no lock is needed at all.
    QElapsedTimer timer;
    timer.start();
    os::InstanceName name(kClass);
    EXPECT_TRUE(name.Held());
    EXPECT_LT(timer.elapsed(), 1000);
  }
  // With a stale name in the way, the start goes on without the name.
  ::unlink(SocketIn(folder).c_str());
  MakeDeadSocket(SocketIn(folder));
  QElapsedTimer timer;
  timer.start();
  os::InstanceName name(kClass);
  EXPECT_FALSE(name.AnotherRunning());
  EXPECT_LT(timer.elapsed(), 1000);
  ::close(lockFd);
}

}  // namespace
