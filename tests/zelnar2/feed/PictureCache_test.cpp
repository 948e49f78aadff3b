/*
 * Checks how picture addresses become file names in the cache folder and which of those files a
 * clean-up deletes. The fixture points the program folder at a temporary directory, so the paths
 * the cache builds and the files the tests write meet there. The clean-up test lays out a table of
 * files, runs the clean-up with a list of addresses and compares what is left with the table.
 */
#include "zelnar2/feed/PictureCache.h"

#include <gtest/gtest.h>

#include <QDir>

#include "common/md5.h"
#include "platform/os/ProgramFolder.h"
#include "tests/support/TempDir.h"

namespace {

using testsupport::Exists;
using testsupport::TempDir;

class PictureCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { os::SetProgramFolderForTesting(program.path()); }
  void TearDown() override { os::SetProgramFolderForTesting(""); }
  // GoogleTest builds a new fixture object for each test, so every test starts with its own
  // folder, which exists before SetUp passes its path on.
  TempDir program;
};

TEST_F(PictureCacheTest, PathIsProgramFolderImageMd5HexAndSuffix) {
  const std::string url = "http://127.0.0.1:18480/pic/1.jpg";
  EXPECT_EQ(feed::CachedPicturePath(url, feed::kTileSuffix),
            program.path() + "image/25bf0de901279f6bd8580823b629eb64_250x250.jpg");
  EXPECT_EQ(feed::CachedPicturePath(url, feed::kPopupSuffix),
            program.path() + "image/25bf0de901279f6bd8580823b629eb64_310x310.jpg");
  // An empty picture URL still names a file: the digest of the empty text.
  EXPECT_EQ(feed::CachedPicturePath("", feed::kTileSuffix),
            program.path() + "image/d41d8cd98f00b204e9800998ecf8427e_250x250.jpg");
}

std::string Hex(const std::string& url) { return common::DigestHex(common::TextDigest(url)); }

std::string Upper(std::string s) {
  // The cast to unsigned char matters because toupper is undefined for negative char values.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

TEST_F(PictureCacheTest, CleanUpKeepsExactlyTheCurrentDealsPictures) {
  const std::string kept = Hex("http://a/kept.jpg");
  const std::string sub = Hex("http://a/sub.jpg");
  const std::string dropped = Hex("http://a/dropped.jpg");
  const struct {
    std::string file;    // below the cache folder
    bool survivesFeed;   // with the two current URLs
    bool survivesEmpty;  // with an empty feed
  } files[] = {
      {kept + "_250x250.jpg", true, false},
      {kept + "_310x310.jpg", true, false},
      {"old/" + sub + "_310x310.jpg", true, false},  // a subfolder counts too
      {"old/deeper/" + kept + "_250x250.jpg", true, false},
      {dropped + "_250x250.jpg", false, false},
      {dropped + "_310x310.jpg", false, false},
      {"old/" + dropped + "_250x250.jpg", false, false},
      {Upper(kept) + "_250x250.jpg", false, false},  // upper-case hex is another name
      {kept + "_100x100.jpg", false, false},
      {kept + ".jpg", false, false},
      {"x.jpg", false, false},
      {"_250x250.jpg", false, false},
      {kept.substr(1) + "_250x250.jpg", false, false},  // a digest cut short
      {kept + kept + "_310x310.jpg", false, false},
      {kept + "_250x250.JPG", true, true},  // never listed
      {kept + "_250x250.jpeg", true, true},
      {"notes.txt", true, true},
      {"old/" + dropped + "_250x250.jpg.part", true, true},
  };
  for (const bool emptyFeed : {false, true}) {
    SCOPED_TRACE(emptyFeed ? "empty feed" : "current feed");
    // Written anew in each round, because the round before has deleted some of them.
    for (const auto& f : files) program.write("image/" + f.file, "x");
    QDir().mkpath(QString::fromStdString(program.path() + "image/empty"));

    // One address appears twice and the list is unsorted, so neither repeats nor order may change
    // what is kept.
    const rtl::TextList urls =
        emptyFeed ? rtl::TextList{}
                  : rtl::TextList{"http://a/sub.jpg", "http://a/kept.jpg", "http://a/sub.jpg"};
    feed::CleanImageCache(urls);

    for (const auto& f : files)
      EXPECT_EQ(Exists(program.path() + "image/" + f.file),
                emptyFeed ? f.survivesEmpty : f.survivesFeed)
          << f.file;
    EXPECT_TRUE(Exists(program.path() + "image/empty"));
    // With the empty feed this folder loses its only file, yet must remain.
    EXPECT_TRUE(Exists(program.path() + "image/old/deeper"));  // folders stay
  }
}

// Relies on the fresh fixture folder having no image subfolder: the clean-up must neither throw
// nor create it.
TEST_F(PictureCacheTest, CleanUpWithoutCacheFolderDoesNothing) {
  EXPECT_NO_THROW(feed::CleanImageCache({"http://a/1.jpg"}));
  EXPECT_FALSE(Exists(program.path() + "image"));
}

}  // namespace
