/*
 * Runs the folder search against real trees built under a TempDir: each test writes its files,
 * calls FindFiles or PlainFileNames, and compares the names that come back. FindFiles walks down
 * the tree and gives full paths, while PlainFileNames stays in one folder and gives bare names.
 * The order in which a folder yields its entries is up to the file system, so a test sorts both
 * sides or checks something that does not depend on that order.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "common/FindFiles.h"
#include "tests/support/TempDir.h"

namespace {

using testsupport::TempDir;

rtl::TextList Sorted(rtl::TextList v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST(FindFiles, ExtensionIsExactAndCaseSensitive) {
  TempDir tmp;
  for (const char* name : {"a.jpg", "b.JPG", "c.jpeg", "d.jpg.txt", "e", "f.tar.jpg", ".jpg"})
    tmp.write(name, "x");
  // The text after the last dot decides: f.tar.jpg counts, d.jpg.txt does not, and .jpg counts
  // although nothing stands before its dot.
  EXPECT_EQ(Sorted(common::FindFiles(tmp.path(), "jpg")),
            Sorted({tmp.path() + ".jpg", tmp.path() + "a.jpg", tmp.path() + "f.tar.jpg"}));
}

TEST(FindFiles, StarListsEveryFileOfTheTreeAndNoFolders) {
  TempDir tmp;
  tmp.write("top.txt", "x");
  tmp.write(".hidden", "x");
  tmp.write("sub/inner.jpg", "x");
  tmp.write("sub/deeper/more.bin", "x");
  tmp.file("empty/");
  EXPECT_EQ(Sorted(common::FindFiles(tmp.path(), "*")),
            Sorted({tmp.path() + ".hidden", tmp.path() + "top.txt", tmp.path() + "sub/inner.jpg",
                    tmp.path() + "sub/deeper/more.bin"}));
}

TEST(FindFiles, FolderWithOrWithoutFinalSeparatorGivesTheSameList) {
  TempDir tmp;
  tmp.write("a.jpg", "x");
  tmp.write("s/b.jpg", "x");
  std::string bare = tmp.path();
  bare.pop_back();
  // Compared unsorted, so the spelling of the folder may change neither the order nor the paths,
  // not even when it ends in a backslash.
  const rtl::TextList with = common::FindFiles(tmp.path(), "jpg");
  EXPECT_EQ(common::FindFiles(bare, "jpg"), with);
  EXPECT_EQ(common::FindFiles(bare + "\\", "jpg"), with);
  EXPECT_EQ(with.size(), 2u);
}

TEST(FindFiles, SubfolderFilesStandWhereTheSubfolderWasMet) {
  TempDir tmp;
  tmp.write("s/b.jpg", "x");
  tmp.write("s/c.jpg", "x");
  tmp.write("a.jpg", "x");
  const rtl::TextList list = common::FindFiles(tmp.path(), "jpg");
  ASSERT_EQ(list.size(), 3u);
  // Depth first: the two files of s/ are next to each other, never split by a.jpg.
  const auto first = std::find(list.begin(), list.end(), tmp.path() + "s/b.jpg");
  const auto second = std::find(list.begin(), list.end(), tmp.path() + "s/c.jpg");
  // Either file of s/ may come first, hence the absolute value; with a.jpg between them the
  // distance would be 2.
  EXPECT_EQ(std::abs(std::distance(first, second)), 1);
}

TEST(FindFiles, MissingFolderGivesEmptyList) {
  TempDir tmp;
  EXPECT_TRUE(common::FindFiles(tmp.path() + "nothing-here", "*").empty());
}

TEST(FindFiles, LinkLoopIsNotFollowed) {
  TempDir tmp;
  tmp.write("d/a.jpg", "x");
  ASSERT_EQ(::symlink("..", (tmp.path() + "d/up").c_str()), 0);
  ASSERT_EQ(::symlink(".", (tmp.path() + "d/self").c_str()), 0);
  // Link targets resolve from d/, so "up" leads back to the root and "self" to d/ itself.
  // Following either would list a.jpg again, as d/up/d/a.jpg or d/self/a.jpg.
  EXPECT_EQ(common::FindFiles(tmp.path(), "jpg"), rtl::TextList{tmp.path() + "d/a.jpg"});
}

TEST(FindFiles, LinkToAFileIsListed) {
  TempDir tmp;
  tmp.write("real.jpg", "x");
  ASSERT_EQ(::symlink("real.jpg", (tmp.path() + "alias.jpg").c_str()), 0);
  // One file under two names gives two entries; they are not merged by target.
  EXPECT_EQ(common::FindFiles(tmp.path(), "jpg").size(), 2u);
}

// The names of the plain files of one folder, links followed: a folder, a pipe, a link to either
// and a dangling link are none, and nothing below a subfolder is there.
TEST(PlainFileNames, OnlyPlainFilesOfTheFolderItself) {
  TempDir tmp;
  tmp.write("a.jpg", "x");
  tmp.write("empty.jpg", "");
  tmp.write("sub/inner.jpg", "x");
  ASSERT_EQ(::mkfifo((tmp.path() + "pipe.jpg").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("a.jpg", (tmp.path() + "to-file.jpg").c_str()), 0);
  ASSERT_EQ(::symlink("sub", (tmp.path() + "to-folder.jpg").c_str()), 0);
  ASSERT_EQ(::symlink("pipe.jpg", (tmp.path() + "to-pipe.jpg").c_str()), 0);
  ASSERT_EQ(::symlink("gone", (tmp.path() + "dangling.jpg").c_str()), 0);
  EXPECT_EQ(Sorted(common::PlainFileNames(tmp.path())),
            Sorted({"a.jpg", "empty.jpg", "to-file.jpg"}));
  std::string bare = tmp.path();
  bare.pop_back();
  EXPECT_EQ(Sorted(common::PlainFileNames(bare)), Sorted(common::PlainFileNames(tmp.path())));
  EXPECT_TRUE(common::PlainFileNames(tmp.path() + "nothing-here").empty());
}

}  // namespace
