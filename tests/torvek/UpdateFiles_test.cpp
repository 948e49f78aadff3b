// One file of an update: its temporary file, its size and digest, where it may go, how it
// replaces its target, and that no server, other run or planted file can make it land anywhere
// else or half.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QString>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "updates/ContainedPath.h"
#include "platform/http/HttpClient.h"
#include "platform/rtl/Text.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TempDir.h"
#include "tests/torvek/UpdateFixtures.h"
#include "tests/torvek/UpdateRunFixture.h"
#include "torvek/THttpObj.h"
#include "torvek/TUpdateRun.h"

namespace {

using namespace torvektest;
using testsupport::ReadAll;
using testsupport::TempDir;

TEST_F(UpdateRun, ATemporaryFileThatCannotBeMadeEscapesWithTheLineLeftOpen) {
  // A name the file system takes, whose temporary file's name is one byte too long for it; in
  // GBK, as the manifest writes it.
  std::string target;
  while (target.size() < 252) target += Gbk("新");
  Serve(Manifest(FileElement(Url("a"), target, "A")));
  ServeFile("a", "A");
  auto run = MakeRun();
  try {
    run.RunUpdate();
    ADD_FAILURE() << "nothing escaped";
  } catch (const std::exception& e) {
    // The box shows the name readably, not as GBK bytes taken for UTF-8.
    EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QString::fromUtf8("新新新新.tmp")))
        << e.what();
  }
  EXPECT_EQ(log.lines, (std::vector<std::string>{kUpdating, target + Gbk(": 正在下载......")}));
  EXPECT_EQ(host.terminations, 0);
}

// Whatever stands at the temporary file's name that is not this run's to write fails that file,
// at once, and nothing outside the folder changes.
TEST_F(UpdateRun, AHostileTemporaryFileFailsItsFileAndChangesNothingOutside) {
  TempDir outside;
  const std::string victim = outside.write("victim.txt", "the user's own bytes");
  struct Case {
    const char* name;
    std::function<void(const std::string& tmp)> plant;
  };
  int held = -1;
  const std::vector<Case> cases = {
      {"symbolic link to a file outside",
       [&](const std::string& tmp) { ASSERT_EQ(::symlink(victim.c_str(), tmp.c_str()), 0); }},
      {"hard link to a file outside",
       [&](const std::string& tmp) { ASSERT_EQ(::link(victim.c_str(), tmp.c_str()), 0); }},
      {"FIFO", [](const std::string& tmp) { ASSERT_EQ(::mkfifo(tmp.c_str(), 0600), 0); }},
      {"folder", [](const std::string& tmp) { ASSERT_EQ(::mkdir(tmp.c_str(), 0700), 0); }},
      {"file locked by another run",
       [&](const std::string& tmp) {
         held = ::open(tmp.c_str(), O_RDWR | O_CREAT, 0600);
         ASSERT_EQ(::write(held, "theirs", 6), 6);
         ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
       }},
  };
  const std::string content(200 * 1024, 'n');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir fresh;
    UseFolder(fresh);
    fresh.write("data/a.txt", "old");
    c.plant(appDir + "data/a.txt.tmp");
    const auto outsideBefore = Snapshot(outside.path());
    ResetStandIns();
    Serve(Manifest(FileElement(Url("a"), "data/a.txt", content)));
    ServeFile("a", content);
    QElapsedTimer timer;
    timer.start();
    Run();
    EXPECT_LT(timer.elapsed(), 10000);
    EXPECT_EQ(log.lines, (std::vector<std::string>{kUpdating, Line("data/a.txt", "失败!")}));
    EXPECT_EQ(ReadAll(appDir + "data/a.txt"), "old");
    EXPECT_EQ(Snapshot(outside.path()), outsideBefore);
    if (held >= 0) {
      EXPECT_EQ(ReadAll(appDir + "data/a.txt.tmp"), "theirs") << "another run's file was emptied";
      ::close(held);
      held = -1;
    }
  }
}

// ----- Size and digest -----

TEST_F(UpdateRun, BytesThatDifferFromTheManifestFailTheFileAndLeaveNothing) {
  const std::string content = "the new program, exactly";
  std::string changed = content;
  changed[5] ^= 1;
  const std::string digest = torvektest::Sha256Hex(content);
  const std::string size = std::to_string(content.size());
  struct Case {
    const char* name;
    std::string served;
    std::string sha256;
    std::string size;
    bool cut = false;  // the transfer breaks after the bytes
  };
  const std::vector<Case> cases = {
      {"short", content.substr(0, 10), digest, size},
      {"long", content + "tail", digest, size},
      {"one byte changed", changed, digest, size},
      {"stated size smaller", content, digest, "3"},
      {"malformed digest", content, digest.substr(1), size},
      {"digest with a stray byte", content, digest.substr(1) + "g", size},
      {"malformed size", content, digest, "+24"},
      {"broken transfer", content.substr(0, 10), digest, size, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir fresh;
    const auto before = NewCase(fresh);
    Serve(Manifest("<FILE SOURCEFILE='" + Url("a") + "' TARGETFILE='Zelnar2' SHA256='" + c.sha256 +
                   "' SIZE='" + c.size + "'/>"));
    http.replies[Url("a")] = {c.served, c.cut};
    Run();
    EXPECT_EQ(log.lines, (std::vector<std::string>{kUpdating, Line("Zelnar2", "失败!")}));
    EXPECT_EQ(host.failureBoxes, 1);
    EXPECT_TRUE(host.started.empty());
    // Not even a broken transfer leaves what arrived behind.
    EXPECT_EQ(Snapshot(appDir), before);
    EXPECT_EQ(ReadAll(appDir + "Zelnar2"), "old browser");
  }
}

TEST_F(UpdateRun, DigestInUpperCaseIsAccepted) {
  std::string digest = torvektest::Sha256Hex("abc");
  for (char& ch : digest) ch = static_cast<char>(std::toupper(ch));
  Serve(Manifest("<FILE SOURCEFILE='" + Url("a") + "' TARGETFILE='a.dat' SHA256='" + digest +
                 "' SIZE='3'/>"));
  ServeFile("a", "abc");
  Run();
  EXPECT_EQ(ReadAll(appDir + "a.dat"), "abc");
}

// ----- Where files may go -----

TEST(ContainedPath, Table) {
  struct Case {
    std::string path;
    bool contained;
  };
  const std::vector<Case> cases = {
      {"Zelnar2", true},
      {"lib\\a.dll", true},
      {"sub/dir/x.dat", true},
      {"./a", true},
      {"a..b", true},
      {"", false},
      {"/etc/passwd", false},
      {"\\windows\\x", false},
      {"..", false},
      {"../x", false},
      {"a/../../x", false},
      {"a\\..\\x", false},
      {"a//b", false},
      {"a/", false},
      {"C:\\x", false},
      {"c:x", false},
      {std::string("a\0b", 3), false},
      {"a\tb", false},
      {"a\nb", false},
      {"a\x7f", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(updates::IsContainedPath(c.path), c.contained) << '"' << c.path << '"';
}

TEST_F(UpdateRun, TargetsAndRunFilesOutsideTheFolderAreRefused) {
  TempDir outside;
  const std::string out = outside.path();
  const std::vector<std::string> targets = {
      out + "abs.dat", "../escape.dat", "sub/../../escape.dat", "a//b.dat",         "dir/",
      "C:\\x.dat",     "a&#9;b.dat",    "link/through.dat",     "link\\through.dat"};
  for (const std::string& target : targets) {
    SCOPED_TRACE(target);
    TempDir fresh;
    UseFolder(fresh);
    ::mkdir((appDir + "sub").c_str(), 0755);
    ASSERT_EQ(::symlink(out.c_str(), (appDir + "link").c_str()), 0);
    const auto before = Snapshot(appDir);
    const auto outsideBefore = Snapshot(out);
    ResetStandIns();
    Serve(Manifest(FileElement(Url("a"), target, "payload")));
    ServeFile("a", "payload");
    Run();
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[1].substr(log.lines[1].size() - Gbk("失败!").size()), Gbk("失败!"));
    EXPECT_EQ(host.failureBoxes, 1);
    EXPECT_TRUE(host.started.empty());
    EXPECT_EQ(Snapshot(appDir), before);
    EXPECT_EQ(Snapshot(out), outsideBefore);
    for (const std::string& url : http.requested) EXPECT_NE(url, Url("a"));
  }
}

TEST_F(UpdateRun, RunFilesOutsideTheFolderStartNothing) {
  TempDir outside;
  const std::string out = outside.path();
  outside.write("tool", "#!/bin/sh\n");
  ::chmod((out + "tool").c_str(), 0755);
  ASSERT_EQ(::symlink(out.c_str(), (appDir + "link").c_str()), 0);
  ASSERT_EQ(::symlink((out + "tool").c_str(), (appDir + "toollink").c_str()), 0);
  for (const std::string& runFile : {out + "tool", std::string("../tool"), std::string("link/tool"),
                                     std::string("toollink"), std::string("C:tool")}) {
    SCOPED_TRACE(runFile);
    log = Log();
    host = Host();
    Serve(Manifest("<RUNFILE FILE='" + runFile + "'/>"));
    Run();
    EXPECT_EQ(log.lines, std::vector<std::string>{kUpdating});
    EXPECT_TRUE(host.started.empty());
    EXPECT_EQ(host.failureBoxes, 0);
  }
}

// ----- Replacement -----

TEST_F(UpdateRun, ReplacementKeepsPermissionBitsAndANewProgramGetsItsRunBit) {
  folder.write("private.dat", "old");
  ::chmod((appDir + "private.dat").c_str(), 0600);
  Serve(Manifest(FileElement(Url("a"), "Zelnar2", "new browser") +
                 FileElement(Url("b"), "private.dat", "new") +
                 FileElement(Url("c"), "bin/newprog", "#!/bin/sh\n") +
                 FileElement(Url("d"), "data.txt", "plain") + "<RUNFILE FILE='bin/newprog'/>"));
  ServeFile("a", "new browser");
  ServeFile("b", "new");
  ServeFile("c", "#!/bin/sh\n");
  ServeFile("d", "plain");
  Run();
  const auto mode = [&](const std::string& rel) {
    struct stat st;
    ::stat((appDir + rel).c_str(), &st);
    return st.st_mode & 0777;
  };
  EXPECT_EQ(mode("Zelnar2"), 0755u);
  EXPECT_EQ(mode("private.dat"), 0600u);
  EXPECT_NE(mode("bin/newprog") & 0100, 0u) << "the new program cannot run";
  EXPECT_EQ(mode("data.txt") & 0111, 0u) << "a new data file became executable";
  EXPECT_EQ(host.started, std::vector<std::string>{appDir + "bin/newprog"});
}

// A run with a failed file leaves no trace of the new program; the next run installs it, gives
// it its owner's run bit and starts it.
TEST_F(UpdateRun, AFailedRunLeavesNoTraceAndTheNextOneInstallsAndStarts) {
  const std::string manifest =
      Manifest(FileElement(Url("p"), "bin/newprog", "#!/bin/sh\n") +
               FileElement(Url("b"), "b.dat", "B") + "<RUNFILE FILE='bin/newprog'/>");
  Serve(manifest);
  ServeFile("p", "#!/bin/sh\n");  // b.dat is not served: the first run fails
  Run();
  EXPECT_EQ(host.failureBoxes, 1);
  EXPECT_TRUE(host.started.empty());
  EXPECT_FALSE(testsupport::Exists(appDir + "bin/newprog"));
  EXPECT_FALSE(testsupport::Exists(appDir + "bin/newprog.tmp"));

  ResetStandIns();
  Serve(manifest);
  ServeFile("p", "#!/bin/sh\n");
  ServeFile("b", "B");
  Run();
  EXPECT_EQ(host.failureBoxes, 0);
  EXPECT_EQ(host.started, std::vector<std::string>{appDir + "bin/newprog"});
  struct stat st;
  ASSERT_EQ(::stat((appDir + "bin/newprog").c_str(), &st), 0);
  EXPECT_NE(st.st_mode & 0100, 0u);
  EXPECT_EQ(st.st_mode & 0011, 0u) << "only the owner's run bit is given";
}

TEST_F(UpdateRun, AStartThatFailsShowsTheFailureBox) {
  Serve(Manifest(FileElement(Url("a"), "Zelnar2", "new browser")));
  ServeFile("a", "new browser");
  host.startSucceeds = false;
  Run();
  EXPECT_EQ(host.started, std::vector<std::string>{appDir + "Zelnar2"});
  EXPECT_EQ(host.failureBoxes, 1);
  EXPECT_EQ(host.terminations, 1);
}

TEST_F(UpdateRun, AFailedReplacementIsAFailedFile) {
  // A target that rename() cannot replace: a folder with something in it.
  folder.write("busy/inside", "x");
  const auto before = Snapshot(appDir);
  Serve(Manifest(FileElement(Url("a"), "busy", "new")));
  ServeFile("a", "new");
  Run();
  EXPECT_EQ(log.lines, (std::vector<std::string>{kUpdating, Line("busy", "失败!")}));
  EXPECT_EQ(host.failureBoxes, 1);
  EXPECT_TRUE(host.started.empty());
  EXPECT_EQ(Snapshot(appDir), before);
}

// Two runs on one folder at once, the second against a server that sends a quarter of the file,
// holds the rest and then cuts it: the target ends either old or exactly the manifest's bytes,
// never a mixture of the two runs' writes.
TEST_F(UpdateRun, TwoRunsOnOneFolderNeverMixTheirBytes) {
  std::string content(256 * 1024, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + i % 23);
  folder.write("data.bin", "old");
  const std::string digest = torvektest::Sha256Hex(content);
  const std::string size = std::to_string(content.size());
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + size + "\r\n\r\n";
  std::atomic<bool> firstHalfSent{false}, secondStarted{false}, secondDone{false}, firstDone{false};

  testsupport::ScriptedServer first, second;
  first.AddConnection()
      .ReadRequest()
      .Send(head + content.substr(0, content.size() / 2))
      .WaitUntil([&] {
        firstHalfSent = true;
        return secondStarted.load() || secondDone.load();
      })
      .Send(content.substr(content.size() / 2))
      .Close();
  second.AddConnection()
      .ReadRequest()
      .Send(head + content.substr(0, content.size() / 4))
      .WaitUntil([&] {
        secondStarted = true;
        return firstDone.load();
      })
      .Close();

  Log log2;
  Bar bar2;
  Host host2;
  torvek::THttpObj client1, client2;
  torvek::TUpdateRun run1({appDir, first.Url(""), key}, log, bar, client1, host, host);
  torvek::TUpdateRun run2({appDir, second.Url(""), key}, log2, bar2, client2, host2, host2);
  bool ok1 = false;
  std::thread t([&] {
    ok1 = run1.DownloadUpdateFile(first.Url("/data.bin"), "data.bin", digest, size);
    firstDone = true;
  });
  // The first run is writing its temporary file when the second begins.
  const auto halfWritten = [&] {
    struct stat st;
    return firstHalfSent.load() && ::stat((appDir + "data.bin.tmp").c_str(), &st) == 0 &&
           st.st_size >= static_cast<off_t>(content.size() / 2);
  };
  for (int i = 0; i < 3000 && !halfWritten(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(halfWritten());
  const bool ok2 = run2.DownloadUpdateFile(second.Url("/data.bin"), "data.bin", digest, size);
  secondDone = true;
  t.join();
  EXPECT_FALSE(ok2) << "the second run was cut and cannot have succeeded";
  if (ok1) {
    EXPECT_TRUE(run1.CommitStaged());
  }
  const std::string now = ReadAll(appDir + "data.bin").toStdString();
  EXPECT_TRUE(now == "old" || now == content) << "the target holds a mixture";
  EXPECT_EQ(ok1, now == content);
}

// A server that trickles a trailer for ever, fast enough for the minimum rate, fails the file
// once the transfer's deadline (its size at the minimum rate, plus the head bound) has passed.
TEST_F(UpdateRun, AnEndlessTrailerFailsTheFileByItsDeadline) {
  testsupport::ScriptedServer server;
  std::atomic<bool> stop{false};
  auto& script = server.AddConnection().ReadRequest().Send(
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nnew\r\n0\r\n");
  // Short trailer lines, each well inside the head bound, for about a minute at most.
  for (int i = 0; i < 600; ++i)
    script.Send("X-Trailer-" + std::to_string(i) + ": " + std::string(200, 't') + "\r\n")
        .WaitUntil([&, n = 0]() mutable { return stop.load() || ++n > 2; });
  torvek::THttpObj client;
  http::Limits limits = client.client().limits();
  limits.replyHeadTimeoutMs = 1000;
  limits.minRateBytes = 1024;
  limits.rateWindowMs = 1000;
  client.client().SetLimits(limits);
  torvek::TUpdateRun run({appDir, server.Url(""), key}, log, bar, client, host, host);
  QElapsedTimer timer;
  timer.start();
  EXPECT_FALSE(
      run.DownloadUpdateFile(server.Url("/a"), "a.dat", torvektest::Sha256Hex("new"), "3"));
  stop = true;
  // 1 s for the head plus 3 bytes at 1 KiB/s; far from the minute the trailer would run.
  EXPECT_LT(timer.elapsed(), 10000);
  EXPECT_FALSE(testsupport::Exists(appDir + "a.dat"));
}

}  // namespace
