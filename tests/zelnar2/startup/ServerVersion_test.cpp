#include "zelnar2/startup/ServerVersion.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QByteArray>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "updates/UpdateRecord.h"
#include "zelnar2/startup/FolderVersion.h"
#include "zelnar2/startup/SplashCaption.h"

namespace {

using startup::kBuiltInVersion;
using startup::SplashCaption;
using startup::VersionSortsAfter;

struct Case {
  std::string server;
  bool after;
};

TEST(VersionSortsAfter, ComparesZeroTerminatedBytesNotNumbers) {
  const Case cases[] = {
      {"3.0.0.0", false},  // equal texts never update
      {"3.0.0.1", true},
      {"3.1", true},  // the first differing byte decides
      {"4", true},
      {"3.0.1", true},
      {"3.0.0", false},    // a proper prefix sorts first
      {"3.0.0.0.", true},  // and a longer text after its prefix
      {"2.9.9.9", false},
      {"10.0.0", false},
      {"", false},
      {"A", true},         // any first byte above '3'
      {"\xA2\xF2", true},  // bytes are unsigned: 0xA2 is above '3'
      {"\x80", true},
      {std::string("3.0.0.0\0"
                   "9",
                   9),
       false},  // the comparison ends at the first zero byte
      {std::string("4\0", 2), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VersionSortsAfter(c.server, kBuiltInVersion), c.after) << '"' << c.server << '"';
  }
}

TEST(SplashCaption, IsVAndTheTextUpToItsFirstZeroByte) {
  EXPECT_EQ(SplashCaption("3.0.0.0"), "V:3.0.0.0");
  EXPECT_EQ(SplashCaption(""), "V:");
  EXPECT_EQ(SplashCaption("\xA2\xF2"), "V:\xA2\xF2");
  EXPECT_EQ(SplashCaption(std::string("3.1\0x", 5)), "V:3.1");
}

// At its start, before its first request, the deal browser completes an update a kill left
// half-renamed, notes its own version when it is newer than the folder's note, and an update is
// asked for only when the server's version is newer than both.
TEST(FinishUpdateAndNoteVersion, CompletesAKilledCommitAndGatesOnTheNewestVersion) {
  struct Case {
    const char* name;
    std::optional<std::string> note;
    std::string installed;  // what the gate compares the server's version with
    std::string noteAfter;
  };
  const std::vector<Case> cases = {
      {"no note", std::nullopt, kBuiltInVersion, kBuiltInVersion},
      {"an older note", "2.9.9.9", kBuiltInVersion, kBuiltInVersion},
      {"a release that did not replace the deal browser", "3.0.0.1", "3.0.0.1", "3.0.0.1"},
      {"an unreadable note", "3.0.0.1\n\n", kBuiltInVersion, kBuiltInVersion},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir dir;
    if (c.note) dir.write(updates::kVersionNoteName, QByteArray::fromStdString(*c.note));
    const startup::FolderVersion folder = startup::FinishUpdateAndNoteVersion(dir.path());
    EXPECT_EQ(folder.installed, c.installed);
    EXPECT_FALSE(folder.updatePending);
    EXPECT_EQ(testsupport::ReadAll(dir.path() + updates::kVersionNoteName).toStdString(),
              c.noteAfter);
  }

  // An update killed between its renames: the start completes it before anything else.
  testsupport::TempDir dir;
  dir.write("data.dat", "old");
  const auto data = updates::StageBytes(dir.path(), "data.dat", "new");
  const auto note = updates::StageBytes(dir.path(), updates::kVersionNoteName, "3.0.0.1");
  ASSERT_TRUE(data && note);
  ASSERT_TRUE(updates::WriteUpdateRecord(dir.path(), updates::RecordKind::kCommit, {*data, *note},
                                         "3.0.0.1"));
  EXPECT_EQ(startup::FinishUpdateAndNoteVersion(dir.path()).installed, "3.0.0.1");
  EXPECT_EQ(testsupport::ReadAll(dir.path() + "data.dat"), "new");
  EXPECT_FALSE(testsupport::Exists(dir.path() + updates::kUpdateRecordName));
}

// A killed commit that cannot be completed from the disk (a temporary file was cleaned away):
// this deal browser may be the old half of the folder, so it notes nothing of its own and asks
// for the update whatever the vendor's version.
TEST(FinishUpdateAndNoteVersion, APendingCommitNotesNothingAndAsksForTheUpdate) {
  testsupport::TempDir dir;
  dir.write(updates::kVersionNoteName, "2.9.9.9");
  dir.write("a.dat", "old a");
  dir.write("b.dat", "old b");
  const auto a = updates::StageBytes(dir.path(), "a.dat", "new a");
  const auto b = updates::StageBytes(dir.path(), "b.dat", "new b");
  const auto note = updates::StageBytes(dir.path(), updates::kVersionNoteName, "3.0.0.1");
  ASSERT_TRUE(a && b && note);
  ASSERT_TRUE(updates::WriteUpdateRecord(dir.path(), updates::RecordKind::kCommit, {*a, *b, *note},
                                         "3.0.0.1"));
  ASSERT_EQ(::unlink((dir.path() + "b.dat.tmp").c_str()), 0);
  for (int start = 0; start < 2; ++start) {
    const startup::FolderVersion folder = startup::FinishUpdateAndNoteVersion(dir.path());
    EXPECT_TRUE(folder.updatePending);
    EXPECT_EQ(folder.pendingVersion, "3.0.0.1");
    EXPECT_EQ(folder.installed, "2.9.9.9");
    // Its own release or a later one hands over; a vendor gone back to the noted release, or no
    // answer at all, starts the program as it is.
    EXPECT_TRUE(folder.AsksForUpdate("3.0.0.1"));
    EXPECT_TRUE(folder.AsksForUpdate("3.0.0.2"));
    EXPECT_FALSE(folder.AsksForUpdate("2.9.9.9"));
    EXPECT_FALSE(folder.AsksForUpdate(std::nullopt));
    EXPECT_EQ(testsupport::ReadAll(dir.path() + updates::kVersionNoteName), "2.9.9.9");
    EXPECT_EQ(testsupport::ReadAll(dir.path() + "a.dat"), "new a");
    EXPECT_TRUE(testsupport::Exists(dir.path() + updates::kUpdateRecordName));
  }
}

}  // namespace
