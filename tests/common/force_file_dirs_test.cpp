/*
 * Checks on a real disk that ForceFileDirs makes the folders leading to a file path, leaves the
 * file itself alone, and reports through its result how the last folder fared. Each test starts
 * from a fresh TempDir, so a folder found afterwards was made by the call or by the test's own
 * setup.
 */
#include "common/ForceFileDirs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/TempDir.h"

namespace {

using testsupport::Exists;
using testsupport::TempDir;

TEST(ForceFileDirs, CreatesEveryFolderButNotTheFile) {
  TempDir tmp;
  const std::string path = tmp.path() + "a/b/c/file.jpg";
  EXPECT_TRUE(common::ForceFileDirs(path));
  EXPECT_TRUE(Exists(tmp.path() + "a/b/c"));
  EXPECT_FALSE(Exists(path));
}

TEST(ForceFileDirs, ExistingFoldersGiveTrueAndNothingNew) {
  TempDir tmp;
  tmp.write("a/b/old.txt", "x");
  EXPECT_TRUE(common::ForceFileDirs(tmp.path() + "a/b/new.txt"));
  EXPECT_FALSE(Exists(tmp.path() + "a/b/new.txt"));
}

TEST(ForceFileDirs, BackslashesActAsSeparators) {
  TempDir tmp;
  EXPECT_TRUE(common::ForceFileDirs(tmp.path() + "x\\y\\f.jpg"));
  EXPECT_TRUE(Exists(tmp.path() + "x/y"));
}

TEST(ForceFileDirs, BareFileNameHandlesNoFolder) { EXPECT_FALSE(common::ForceFileDirs("f.jpg")); }

TEST(ForceFileDirs, TrailingSeparatorLeavesLastFolderUncreated) {
  TempDir tmp;
  // What follows the last separator is taken as the file name, here an empty one, so p/ is made, q
  // is not, and the result is still true.
  EXPECT_TRUE(common::ForceFileDirs(tmp.path() + "p/q/"));
  EXPECT_TRUE(Exists(tmp.path() + "p"));
  EXPECT_FALSE(Exists(tmp.path() + "p/q"));
}

TEST(ForceFileDirs, ResultIsTheOutcomeOfTheLastFolder) {
  TempDir tmp;
  // A file stands where a folder should be: creating it fails, and so do the folders below it.
  tmp.write("blocked", "not a folder");
  EXPECT_FALSE(common::ForceFileDirs(tmp.path() + "blocked/sub/f.jpg"));
  EXPECT_FALSE(common::ForceFileDirs(tmp.path() + "blocked/f.jpg"));
}

TEST(ForceFileDirs, UnwritableParentGivesFalse) {
  // Root passes over permission bits, so the folder would be made despite mode 0555 and the
  // expectation could not hold.
  if (::geteuid() == 0) GTEST_SKIP() << "root may write anywhere";
  TempDir tmp;
  const std::string ro = tmp.path() + "ro";
  ::mkdir(ro.c_str(), 0555);
  EXPECT_FALSE(common::ForceFileDirs(ro + "/sub/f.jpg"));
}

}  // namespace
