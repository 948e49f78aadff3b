// An update is all or nothing: every file is fetched and checked before any is put in place; a
// failure of any kind leaves every target old and nothing behind; a run stopped between two
// renames is completed by the next start; only a manifest newer than anything the folder holds
// is applied; and only what changed is fetched.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/http/HttpClient.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TempDir.h"
#include "tests/torvek/UpdateFixtures.h"
#include "tests/torvek/UpdateRunFixture.h"
#include "torvek/THttpObj.h"
#include "torvek/TUpdateRun.h"
#include "torvek/VerifyingFile.h"
#include "updates/UpdateRecord.h"

namespace {

using namespace torvektest;
using testsupport::ReadAll;
using testsupport::ScriptedServer;
using testsupport::TempDir;

// Every entry of the folder that the update machinery leaves when it did not finish.
std::vector<std::string> Leftovers(const std::string& folder) {
  std::vector<std::string> found;
  for (const auto& [path, entry] : Snapshot(folder)) {
    if (path.size() >= 4 && path.compare(path.size() - 4, 4, ".tmp") == 0) found.push_back(path);
    if (path == updates::kUpdateRecordName) found.push_back(path);
  }
  return found;
}

// ----- Any failure: every target old, nothing left, the box, nothing started -----

TEST_F(UpdateRun, AnyFailedFileLeavesEveryTargetOldAndNothingBehind) {
  const std::string a = "new a", z = "new browser";
  const std::string b(256 * 1024, 'b');
  std::string otherB = b;
  otherB[1000] = 'x';
  const std::string head =
      "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(b.size()) + "\r\n\r\n";
  struct Case {
    const char* name;
    std::string bTarget;
    // The third connection's script (the one for b), unless b is refused before it is asked for.
    std::function<void(ScriptedServer::Script&)> serveB;
    bool sizeLimit = false;  // the disk takes no more than 64 KiB per file
  };
  const std::vector<Case> cases = {
      {"digest", "b.dat",
       [&](ScriptedServer::Script& s) {
         s.ReadRequest().Send(ScriptedServer::Reply("200 OK", otherB));
       }},
      {"size", "b.dat",
       [&](ScriptedServer::Script& s) {
         s.ReadRequest().Send(ScriptedServer::Reply("200 OK", b.substr(0, 1000)));
       }},
      {"reset", "b.dat",
       [&](ScriptedServer::Script& s) { s.ReadRequest().Send(head + b.substr(0, 5000)).Reset(); }},
      {"stall", "b.dat",
       [&](ScriptedServer::Script& s) {
         s.ReadRequest().Send(head + b.substr(0, 5000)).StaySilent();
       }},
      {"refused path", "../b.dat", nullptr},
      {"full disk", "b.dat",
       [&](ScriptedServer::Script& s) { s.ReadRequest().Send(ScriptedServer::Reply("200 OK", b)); },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir fresh;
    UseFolder(fresh);
    fresh.write("a.dat", "old a");
    fresh.write("b.dat", "old b");
    const auto before = Snapshot(appDir);
    ResetStandIns();
    ScriptedServer server;
    const std::string manifest = Manifest(FileElement(server.Url("/a"), "a.dat", a) +
                                          FileElement(server.Url("/b"), c.bTarget, b) +
                                          FileElement(server.Url("/z"), "Zelnar2", z));
    // The manifest and its signature on one connection, as the run asks for them.
    server.AddConnection()
        .ReadRequest()
        .Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(manifest.size()) + "\r\n\r\n" +
              manifest)
        .ReadRequest()
        .Send(ScriptedServer::Reply("200 OK", vendorKey.Sign(manifest)));
    server.AddConnection().ReadRequest().Send(ScriptedServer::Reply("200 OK", a));
    if (c.serveB) c.serveB(server.AddConnection());
    server.AddConnection().ReadRequest().Send(ScriptedServer::Reply("200 OK", z));

    torvek::THttpObj client;
    http::Limits limits = client.client().limits();
    limits.replyIdleTimeoutMs = 1000;
    limits.minRateBytes = 1024;
    limits.rateWindowMs = 1000;
    client.client().SetLimits(limits);
    torvek::TUpdateRun run({appDir, server.Url(""), key}, log, bar, client, host, host);
    rlimit saved{};
    if (c.sizeLimit) {
      ::signal(SIGXFSZ, SIG_IGN);
      ::getrlimit(RLIMIT_FSIZE, &saved);
      rlimit small = saved;
      small.rlim_cur = 64 * 1024;
      ::setrlimit(RLIMIT_FSIZE, &small);
    }
    run.RunUpdate();
    if (c.sizeLimit) ::setrlimit(RLIMIT_FSIZE, &saved);

    EXPECT_EQ(log.lines,
              (std::vector<std::string>{kUpdating, Line("a.dat", "成功!"), Line(c.bTarget, "失败!"),
                                        Line("Zelnar2", "成功!")}));
    EXPECT_EQ(host.failureBoxes, 1);
    EXPECT_TRUE(host.started.empty());
    EXPECT_EQ(host.terminations, 1);
    EXPECT_EQ(Snapshot(appDir), before) << "a target changed or something stayed behind";
  }
}

// ----- A stop between two renames: the next start completes the commit -----

struct Stopped : std::runtime_error {
  Stopped() : std::runtime_error("stopped between two renames") {}
};

TEST_F(UpdateRun, AStopBetweenAnyTwoRenamesIsCompletedByTheNextStart) {
  folder.write("a.dat", "old a");
  const std::string manifest = Manifest(FileElement(Url("z"), "Zelnar2", "new browser") +
                                        FileElement(Url("a"), "a.dat", "new a") +
                                        FileElement(Url("b"), "sub/b.dat", "new b"));
  // Three files and the version note: a stop after each of the first three renames.
  for (size_t stopAfter = 1; stopAfter <= 3; ++stopAfter) {
    SCOPED_TRACE(stopAfter);
    TempDir fresh;
    UseFolder(fresh);
    fresh.write("a.dat", "old a");
    ResetStandIns();
    Serve(manifest);
    ServeFile("z", "new browser");
    ServeFile("a", "new a");
    ServeFile("b", "new b");
    torvek::UpdateSettings settings{appDir, kVendor, key};
    settings.afterRename = [&](size_t renamed) {
      if (renamed == stopAfter) throw Stopped();
    };
    torvek::TUpdateRun run(settings, log, bar, http, host, host);
    EXPECT_THROW(run.RunUpdate(), Stopped);
    ASSERT_TRUE(testsupport::Exists(appDir + updates::kUpdateRecordName));
    // The deal browser comes after the other files, and the version note last of all.
    EXPECT_EQ(ReadAll(appDir + "Zelnar2"), stopAfter < 3 ? "old browser" : "new browser");
    EXPECT_FALSE(testsupport::Exists(appDir + updates::kVersionNoteName));

    EXPECT_EQ(updates::FinishInterruptedUpdate(appDir), updates::RecordOutcome::kCompleted);
    EXPECT_EQ(ReadAll(appDir + "Zelnar2"), "new browser");
    EXPECT_EQ(ReadAll(appDir + "a.dat"), "new a");
    EXPECT_EQ(ReadAll(appDir + "sub/b.dat"), "new b");
    EXPECT_EQ(ReadAll(appDir + updates::kVersionNoteName), "3.0.0.1");
    EXPECT_EQ(Leftovers(appDir), std::vector<std::string>{});
    // A second start finds nothing to do.
    EXPECT_EQ(updates::FinishInterruptedUpdate(appDir), updates::RecordOutcome::kNone);
  }
}

// Once its renames have begun a commit only rolls forward. A temporary file that went astray (a
// cleaner removed it, someone wrote another file in its place) keeps the record: the start renames
// every other file but holds the version note back, and the deal browser asks for the update; an
// update of the same release fetches only what is missing, never writing over the record while it
// has not, and ends all new. A file that is only unreadable is still the staged one.
TEST_F(UpdateRun, ACommitWhoseFileWentAstrayEndsAllNewThroughAnUpdateOfItsRelease) {
  enum class Astray { kRemoved, kReplaced, kUnreadable };
  // Renamed in this order, the version note last of all.
  const std::vector<std::string> files = {"a.dat", "sub/b.dat", "c.dat", "Zelnar2"};
  const auto newBytes = [](const std::string& f) { return "new " + f; };
  const auto name = [](const std::string& f) { return f.substr(f.rfind('/') + 1); };
  std::string children;
  for (const std::string& f : files) children += FileElement(Url(name(f)), f, newBytes(f));
  const std::string manifest = Manifest(children);
  struct Case {
    std::string name;
    size_t stopAfter;  // renames made before the stop; the next file is the one that goes astray
    Astray astray;
  };
  std::vector<Case> cases;
  for (const auto& [stop, stopName] : std::vector<std::pair<size_t, std::string>>{
           {0, "no rename"}, {1, "one rename"}, {files.size() - 1, "all but one"}})
    for (const auto& [astray, astrayName] :
         std::vector<std::pair<Astray, const char*>>{{Astray::kRemoved, "removed"},
                                                     {Astray::kReplaced, "replaced"},
                                                     {Astray::kUnreadable, "unreadable"}})
      cases.push_back({stopName + ", " + astrayName, stop, astray});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir fresh;
    UseFolder(fresh);
    fresh.write(updates::kVersionNoteName, "3.0.0.0");
    for (const std::string& f : files)
      if (f != "Zelnar2") fresh.write(f, QByteArray::fromStdString("old " + f));
    const auto serveAll = [&] {
      ResetStandIns();
      Serve(manifest);
      for (const std::string& f : files) ServeFile(name(f), newBytes(f));
    };
    serveAll();
    torvek::UpdateSettings settings{appDir, kVendor, key};
    settings.afterRename = [&](size_t renamed) {
      if (renamed == c.stopAfter) throw Stopped();
    };
    {
      torvek::TUpdateRun run(settings, log, bar, http, host, host);
      EXPECT_THROW(run.RunUpdate(), Stopped);
    }
    const std::string astray = files[c.stopAfter];
    const std::string astrayTemp = appDir + astray + ".tmp";
    switch (c.astray) {
      case Astray::kRemoved:
        ASSERT_EQ(::unlink(astrayTemp.c_str()), 0);
        break;
      case Astray::kReplaced:
        ASSERT_EQ(::unlink(astrayTemp.c_str()), 0);
        fresh.write(astray + ".tmp", "someone else's");
        break;
      case Astray::kUnreadable:
        ASSERT_EQ(::chmod(astrayTemp.c_str(), 0), 0);
        break;
    }
    const auto expectNote = [&](const std::string& version) {
      EXPECT_EQ(ReadAll(appDir + updates::kVersionNoteName).toStdString(), version);
    };

    if (c.astray == Astray::kUnreadable) {
      // Renaming needs no right to read: the start completes it at once.
      EXPECT_EQ(updates::FinishInterruptedUpdate(appDir), updates::RecordOutcome::kCompleted);
      for (const std::string& f : files) EXPECT_EQ(ReadAll(appDir + f).toStdString(), newBytes(f));
      expectNote("3.0.0.1");
      EXPECT_EQ(Leftovers(appDir), std::vector<std::string>{});
      continue;
    }
    // Every start rolls forward what it can and keeps the record; the note says old.
    for (int start = 0; start < 2; ++start) {
      EXPECT_EQ(updates::FinishInterruptedUpdate(appDir), updates::RecordOutcome::kPending);
      for (const std::string& f : files) {
        const std::string expected =
            f == astray ? (f == "Zelnar2" ? "old browser" : "old " + f) : newBytes(f);
        EXPECT_EQ(ReadAll(appDir + f).toStdString(), expected) << f;
      }
      expectNote("3.0.0.0");
      ASSERT_TRUE(updates::ReadPendingCommit(appDir).has_value());
      EXPECT_EQ(updates::ReadPendingCommit(appDir)->version, "3.0.0.1");
    }
    if (c.astray == Astray::kReplaced) {
      EXPECT_EQ(ReadAll(astrayTemp), "someone else's")
          << "a file that is not the run's was removed";
    }

    // An update of that release whose one fetch fails leaves the pending record as it was.
    serveAll();
    http.replies[Url(name(astray))].fails = true;
    Run();
    EXPECT_EQ(host.failureBoxes, 1);
    ASSERT_TRUE(updates::ReadPendingCommit(appDir).has_value());
    expectNote("3.0.0.0");

    // The same release once more, served whole: only the missing file is fetched, and all is new.
    serveAll();
    Run();
    std::vector<std::string> fetched;
    for (const std::string& url : http.requested)
      if (url.rfind(Url(""), 0) == 0) fetched.push_back(url);
    EXPECT_EQ(fetched, std::vector<std::string>{Url(name(astray))});
    for (const std::string& f : files) EXPECT_EQ(ReadAll(appDir + f).toStdString(), newBytes(f));
    expectNote("3.0.0.1");
    EXPECT_EQ(host.failureBoxes, 0);
    EXPECT_EQ(host.started, std::vector<std::string>{appDir + "Zelnar2"});
    EXPECT_EQ(Leftovers(appDir), std::vector<std::string>{});
  }
}

// A staging record is undone: nothing was renamed, and what the run fetched goes. A record that
// cannot be read is trusted in nothing: it is set aside, and the files it may name are left alone.
TEST(UpdateRecord, AKilledFetchIsUndoneAndAnUnreadableRecordSetAside) {
  struct Case {
    const char* name;
    std::string record;  // empty: a staging record of a.dat and sub/b.dat, written as the run does
  };
  const std::vector<Case> cases = {
      {"staging", ""},
      {"empty", "\n"},
      {"cut short", "zelnar update record 1\ncommit\n1 2 3 a.dat\n"},
      {"a path out of the folder", "zelnar update record 1\ncommit\n1 2 3 ../a.dat\nend\n"},
      {"no number", "zelnar update record 1\ncommit\nx 2 3 a.dat\nend\n"},
      {"an inode past 64 bits",
       "zelnar update record 1\ncommit\n18446744073709551616 2 3 a\nend\n"},
      {"a time before the 64-bit range",
       "zelnar update record 2\ncommit\nversion 3\n1 2 -9223372036854775809 a.dat\nend\n"},
      {"no version line", "zelnar update record 2\ncommit\n1 2 3 a.dat\nend\n"},
      {"a version with a blank", "zelnar update record 2\ncommit\nversion 3 0\n1 2 3 a.dat\nend\n"},
      {"an unknown form", "zelnar update record 3\ncommit\nversion 3\n1 2 3 a.dat\nend\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string appDir = dir.path();
    dir.write("a.dat", "old a");
    dir.write("a.dat.tmp", "half of new a");
    dir.write("sub/b.dat.tmp", "new b");
    const bool staging = c.record.empty();
    if (staging)
      ASSERT_TRUE(updates::WriteUpdateRecord(appDir, updates::RecordKind::kStaging,
                                             {{"a.dat"}, {"sub\\b.dat"}}, "3.0.0.1"));
    else
      dir.write(updates::kUpdateRecordName, QByteArray::fromStdString(c.record));
    EXPECT_EQ(updates::FinishInterruptedUpdate(appDir), updates::RecordOutcome::kDropped);
    EXPECT_EQ(ReadAll(appDir + "a.dat"), "old a");
    EXPECT_FALSE(testsupport::Exists(appDir + "sub/b.dat"));
    EXPECT_FALSE(testsupport::Exists(appDir + updates::kUpdateRecordName));
    EXPECT_FALSE(updates::ReadPendingCommit(appDir).has_value());
    EXPECT_EQ(testsupport::Exists(appDir + "a.dat.tmp"), !staging);
    EXPECT_EQ(testsupport::Exists(appDir + "sub/b.dat.tmp"), !staging);
    EXPECT_EQ(ReadAll(appDir + updates::kSetAsideRecordName).toStdString(), c.record);
  }
  EXPECT_TRUE(updates::IsReservedName(updates::kSetAsideRecordName));
}

// A start that notes its version finds a commit record written meanwhile (an updater held the
// folder when it looked): it writes no note, whose temporary file the record names.
TEST(UpdateRecord, NoVersionIsNotedOverACommitRecord) {
  TempDir dir;
  dir.write(updates::kVersionNoteName, "3.0.0.0");
  const auto note = updates::StageBytes(dir.path(), updates::kVersionNoteName, "3.0.0.1");
  ASSERT_TRUE(note);
  ASSERT_TRUE(
      updates::WriteUpdateRecord(dir.path(), updates::RecordKind::kCommit, {*note}, "3.0.0.1"));
  EXPECT_EQ(updates::NoteVersionIfNewer(dir.path(), "3.0.0.5"), "3.0.0.5");
  EXPECT_EQ(ReadAll(dir.path() + updates::kVersionNoteName), "3.0.0.0");
  EXPECT_EQ(updates::FinishInterruptedUpdate(dir.path()), updates::RecordOutcome::kCompleted);
  EXPECT_EQ(ReadAll(dir.path() + updates::kVersionNoteName), "3.0.0.1");
}

// A release of many files is rolled forward with few descriptors: one folder open at a time, not
// one per file (a release of some thousand files would otherwise run out and stay pending).
TEST(UpdateRecord, AStartCompletesARecordOfManyFilesWithFewDescriptors) {
  TempDir dir;
  std::vector<updates::StagedFile> files;
  for (int i = 0; i < 300; ++i) {
    const std::string name = "d" + std::to_string(i % 3) + "/f" + std::to_string(i);
    dir.write(name, "old");
    const auto staged = updates::StageBytes(dir.path(), name, "new");
    ASSERT_TRUE(staged);
    files.push_back(*staged);
  }
  ASSERT_TRUE(
      updates::WriteUpdateRecord(dir.path(), updates::RecordKind::kCommit, files, "3.0.0.1"));
  rlimit saved{};
  ::getrlimit(RLIMIT_NOFILE, &saved);
  rlimit few = saved;
  few.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &few), 0);
  const updates::RecordOutcome outcome = updates::FinishInterruptedUpdate(dir.path());
  ::setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(outcome, updates::RecordOutcome::kCompleted);
  EXPECT_EQ(ReadAll(dir.path() + "d2/f299"), "new");
  EXPECT_FALSE(testsupport::Exists(dir.path() + updates::kUpdateRecordName));
}

// Whatever a file system gives as an inode number or a modification time, the record holds it:
// hashed 64-bit inode numbers (FUSE), times before 1970; a record of an earlier updater, without
// a version, still reads.
TEST(UpdateRecord, EveryRecordWrittenReadsBackAtTheLimits) {
  TempDir dir;
  const std::vector<updates::StagedFile> files = {
      {"a.dat", UINT64_MAX, UINT64_MAX, INT64_MIN},
      {"sub/b.dat", 0, 0, -1},
      {"c.dat", 1, 2, INT64_MAX},
  };
  ASSERT_TRUE(
      updates::WriteUpdateRecord(dir.path(), updates::RecordKind::kCommit, files, "3.0.0.1"));
  std::optional<updates::PendingCommit> read = updates::ReadPendingCommit(dir.path());
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->version, "3.0.0.1");
  ASSERT_EQ(read->files.size(), files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i].target);
    EXPECT_EQ(read->files[i].target, files[i].target);
    EXPECT_EQ(read->files[i].inode, files[i].inode);
    EXPECT_EQ(read->files[i].size, files[i].size);
    EXPECT_EQ(read->files[i].mtimeNs, files[i].mtimeNs);
  }
  // None of them is on the disk: the start keeps the record, as for any commit it cannot finish.
  EXPECT_EQ(updates::FinishInterruptedUpdate(dir.path()), updates::RecordOutcome::kPending);

  // A version that is no note's text is not written; the record is read without one.
  ASSERT_TRUE(
      updates::WriteUpdateRecord(dir.path(), updates::RecordKind::kCommit, files, "3.0\n0.1"));
  read = updates::ReadPendingCommit(dir.path());
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->version, "");

  dir.write(updates::kUpdateRecordName, "zelnar update record 1\ncommit\n1 2 -3 a.dat\nend\n");
  read = updates::ReadPendingCommit(dir.path());
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->version, "");
  ASSERT_EQ(read->files.size(), 1u);
  EXPECT_EQ(read->files[0].mtimeNs, -3);
}

TEST_F(UpdateRun, ARecordIsFinishedOnlyByWhoeverHoldsTheFolder) {
  Serve(
      Manifest(FileElement(Url("a"), "a.dat", "new a") + FileElement(Url("z"), "Zelnar2", "new")));
  ServeFile("a", "new a");
  ServeFile("z", "new");
  torvek::UpdateSettings settings{appDir, kVendor, key};
  settings.afterRename = [](size_t) { throw Stopped(); };
  torvek::TUpdateRun run(settings, log, bar, http, host, host);
  EXPECT_THROW(run.RunUpdate(), Stopped);
  {
    const updates::FolderLock other(appDir, 0);
    ASSERT_TRUE(other.held());
    EXPECT_EQ(updates::FinishInterruptedUpdate(appDir), updates::RecordOutcome::kBusy);
    EXPECT_EQ(ReadAll(appDir + "Zelnar2"), "old browser");
  }
  EXPECT_EQ(updates::FinishInterruptedUpdate(appDir), updates::RecordOutcome::kCompleted);
  EXPECT_EQ(ReadAll(appDir + "Zelnar2"), "new");
}

// Whoever holds either lock keeps every other holder out: a program of the folder lock alone (an
// earlier build), and one on a file system that refuses a flock on a folder (NFS), holding only
// the lock file. The lock file is not a name a manifest may write.
TEST(FolderLock, EitherLockKeepsTheFolder) {
  TempDir dir;
  const std::string appDir = dir.path();
  {
    const updates::FolderLock first(appDir, 0);
    ASSERT_TRUE(first.held());
    const updates::FolderLock second(appDir, 50);
    EXPECT_FALSE(second.held());
    EXPECT_FALSE(second.unavailable());
  }
  {
    // An earlier program: flock on the folder only.
    const int folder = ::open(appDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(::flock(folder, LOCK_EX | LOCK_NB), 0);
    EXPECT_FALSE(updates::FolderLock(appDir, 0).held());
    ::close(folder);
  }
  {
    // A program whose folder lock the file system refused: the lock file only.
    const int file = ::open((appDir + updates::kFolderLockName).c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(file, 0) << "the lock file was not made";
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(file, F_OFD_SETLK, &whole), 0);
    EXPECT_FALSE(updates::FolderLock(appDir, 0).held());
    dir.write(updates::kUpdateRecordName, "left by a killed run");
    EXPECT_EQ(updates::FinishInterruptedUpdate(appDir), updates::RecordOutcome::kBusy);
    ::close(file);
  }
  EXPECT_EQ(updates::FinishInterruptedUpdate(appDir), updates::RecordOutcome::kDropped);
  EXPECT_TRUE(updates::FolderLock(appDir, 0).held());
  EXPECT_TRUE(updates::IsReservedName(updates::kFolderLockName));
  EXPECT_TRUE(updates::IsReservedName(std::string(updates::kFolderLockName) + ".tmp"));
}

// ----- Never older than installed -----

TEST_F(UpdateRun, OnlyAManifestNewerThanTheFolderIsApplied) {
  // The deal browser beside the updater is 3.0.0.5 and notes itself at its start, as it does.
  const std::string browser = "3.0.0.5";
  struct Case {
    const char* name;
    std::string updater;
    std::optional<std::string> note;  // the folder's note before the deal browser's start
    bool browserRan;
    std::string manifest;
    bool applied;
  };
  // With a note the note decides, whatever this updater's own build: an updater newer than the
  // note may be the new half of a commit that stopped, and must still install its release.
  const std::vector<Case> cases = {
      {"older updater, no note: older than the browser", "3.0.0.3", std::nullopt, true, "3.0.0.4",
       false},
      {"older updater, no note: equal to the browser", "3.0.0.3", std::nullopt, true, "3.0.0.5",
       false},
      {"older updater, no note: newer", "3.0.0.3", std::nullopt, true, "3.0.0.6", true},
      {"older updater, older note: older than the browser", "3.0.0.3", "3.0.0.1", true, "3.0.0.4",
       false},
      {"older updater, older note: newer", "3.0.0.3", "3.0.0.1", true, "3.0.0.6", true},
      {"older updater, newer note: between", "3.0.0.3", "3.0.0.8", true, "3.0.0.6", false},
      {"older updater, newer note: equal to it", "3.0.0.3", "3.0.0.8", true, "3.0.0.8", false},
      {"older updater, newer note: newer", "3.0.0.3", "3.0.0.8", true, "3.0.0.9", true},
      {"newer updater, browser noted: older than the updater", "3.0.0.7", std::nullopt, true,
       "3.0.0.6", true},
      {"newer updater, browser noted: equal to the updater", "3.0.0.7", std::nullopt, true,
       "3.0.0.7", true},
      {"newer updater, browser noted: equal to the browser", "3.0.0.7", std::nullopt, true,
       "3.0.0.5", false},
      {"newer updater, older note: newer", "3.0.0.7", "3.0.0.1", true, "3.0.0.8", true},
      {"newer updater, newer note: between", "3.0.0.7", "3.0.0.8", true, "3.0.0.75", false},
      {"newer updater, newer note: equal to it", "3.0.0.7", "3.0.0.8", true, "3.0.0.8", false},
      {"newer updater, newer note: newer", "3.0.0.7", "3.0.0.8", true, "3.0.0.9", true},
      // Without a note the updater's own version decides, as it always did.
      {"no note at all", "3.0.0.3", std::nullopt, false, "3.0.0.4", true},
      {"no note at all: older than the updater", "3.0.0.7", std::nullopt, false, "3.0.0.6", false},
      {"an unreadable note", "3.0.0.3", "not a version", false, "3.0.0.4", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir fresh;
    const auto untouched = NewCase(fresh);
    if (c.note) fresh.write(updates::kVersionNoteName, QByteArray::fromStdString(*c.note));
    if (c.browserRan) updates::NoteVersionIfNewer(appDir, browser);
    const auto before = Snapshot(appDir);
    Serve(Manifest(FileElement(Url("a"), "Zelnar2", "new browser"),
                   " VERSION=\"" + c.manifest + "\""));
    ServeFile("a", "new browser");
    torvek::UpdateSettings settings{appDir, kVendor, key};
    settings.builtInVersion = c.updater;
    torvek::TUpdateRun run(settings, log, bar, http, host, host);
    run.RunUpdate();
    if (c.applied) {
      EXPECT_EQ(ReadAll(appDir + "Zelnar2"), "new browser");
      EXPECT_EQ(ReadAll(appDir + updates::kVersionNoteName).toStdString(), c.manifest);
    } else {
      ExpectEndedWithoutManifest();
      EXPECT_EQ(Snapshot(appDir), before);
    }
  }
}

// ----- Only what changed is fetched -----

TEST_F(UpdateRun, OnlyATargetThatDiffersIsFetched) {
  const std::string content = "the release's bytes";
  std::string sameSize = content;
  sameSize[3] ^= 1;
  struct Case {
    const char* name;
    std::function<void(const TempDir&)> prepare;  // leaves x.dat as the case has it
    bool fetched;
  };
  const std::vector<Case> cases = {
      {"unchanged", [&](const TempDir& d) { d.write("x.dat", QByteArray::fromStdString(content)); },
       false},
      {"same size, other bytes",
       [&](const TempDir& d) { d.write("x.dat", QByteArray::fromStdString(sameSize)); }, true},
      {"same bytes through a link",
       [&](const TempDir& d) {
         d.write("elsewhere.dat", QByteArray::fromStdString(content));
         ASSERT_EQ(::symlink("elsewhere.dat", (d.path() + "x.dat").c_str()), 0);
       },
       true},
      {"missing", [](const TempDir&) {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir fresh;
    NewCase(fresh);
    c.prepare(fresh);
    Serve(Manifest(FileElement(Url("x"), "x.dat", content)));
    ServeFile("x", content);
    Run();
    EXPECT_EQ(log.lines, (std::vector<std::string>{kUpdating, Line("x.dat", "成功!")}));
    EXPECT_EQ(host.failureBoxes, 0);
    const bool asked =
        std::find(http.requested.begin(), http.requested.end(), Url("x")) != http.requested.end();
    EXPECT_EQ(asked, c.fetched);
    struct stat st;
    ASSERT_EQ(::lstat((appDir + "x.dat").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(ReadAll(appDir + "x.dat").toStdString(), content);
    EXPECT_EQ(Leftovers(appDir), std::vector<std::string>{});
  }
}

// A target listed twice gets the bytes of its last listing, also when that one is what the
// target already holds.
TEST_F(UpdateRun, ATargetListedTwiceGetsItsLastListing) {
  folder.write("x.dat", "current");
  Serve(Manifest(FileElement(Url("a"), "x.dat", "other") +
                 FileElement(Url("b"), "x.dat", "current")));
  ServeFile("a", "other");
  ServeFile("b", "current");
  Run();
  EXPECT_EQ(log.lines,
            (std::vector<std::string>{kUpdating, Line("x.dat", "成功!"), Line("x.dat", "成功!")}));
  EXPECT_EQ(ReadAll(appDir + "x.dat"), "current");
  EXPECT_EQ(Leftovers(appDir), std::vector<std::string>{});
}

// ----- The hashing thread -----

// Fails the digest at the given block; counts the blocks it hashed, slowly.
class FailingHash : public torvek::VerifyingFile {
 public:
  FailingHash(int fd, uint64_t limit, int failAt) : VerifyingFile(fd, limit), failAt_(failAt) {}
  ~FailingHash() override { Abandon(); }
  std::atomic<int> hashed{0};

 protected:
  void HashBlock(const char* data, size_t size) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (++hashed == failAt_) throw std::runtime_error("digest failed");
    VerifyingFile::HashBlock(data, size);
  }

 private:
  int failAt_;
};

TEST(VerifyingFile, AHashingErrorFailsTheFileAndAFailedFilesBlocksAreNotHashed) {
  TempDir dir;
  const std::string block(64 * 1024, 'q');
  {
    // An error on the hashing thread: the digest is lost, the process goes on.
    const int fd = ::open((dir.path() + "a").c_str(), O_RDWR | O_CREAT, 0600);
    FailingHash out(fd, 100 * block.size(), 3);
    for (int i = 0; i < 10; ++i) out.write(block.data(), static_cast<qint64>(block.size()));
    EXPECT_EQ(out.FinalHex(), "");
    ::close(fd);
  }
  {
    // A file that failed: what is queued is dropped.
    const int fd = ::open((dir.path() + "b").c_str(), O_RDWR | O_CREAT, 0600);
    FailingHash out(fd, 100 * block.size(), 0);
    for (int i = 0; i < 15; ++i) out.write(block.data(), static_cast<qint64>(block.size()));
    out.Abandon();
    EXPECT_LT(out.hashed.load(), 15);
    ::close(fd);
  }
}

}  // namespace
