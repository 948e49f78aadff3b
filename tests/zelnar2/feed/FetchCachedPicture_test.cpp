/*
 * Runs the picture cache against a loopback site and a temporary program folder, with real
 * downloads and real files. Tests put bytes on the site, in the cache folder or in both, call
 * FetchCachedPicture with a URL and a suffix, and compare the returned path and the file's
 * contents. The program folder is a setting that outlasts a test, so it is set before the first
 * fetch and reset at the end.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "platform/os/ProgramFolder.h"
#include "tests/support/LoopbackPort.h"
#include "tests/support/TempDir.h"
#include "tests/zelnar2/feed/DemoSiteServer.h"
#include "zelnar2/feed/PictureCache.h"

namespace {

using testsupport::Exists;
using testsupport::ReadAll;

class FetchCachedPictureTest : public ::testing::Test {
 protected:
  void SetUp() override { os::SetProgramFolderForTesting(program.path()); }
  void TearDown() override { os::SetProgramFolderForTesting(""); }
  testsupport::TempDir program;
  testsupport::DemoSiteServer site;
};

TEST_F(FetchCachedPictureTest, MissDownloadsUrlPlusSuffixIntoTheVariantsFile) {
  site.Put("pic/7.jpg_250x250.jpg", "tile bytes");
  site.Put("pic/7.jpg_310x310.jpg", "popup bytes");
  const std::string url = site.url() + "/pic/7.jpg";
  // Both suffixes go with one URL, so the differing bodies show that neither variant's file stands
  // in for the other's.
  for (const auto& [suffix, body] :
       {std::pair{feed::kTileSuffix, "tile bytes"}, std::pair{feed::kPopupSuffix, "popup bytes"}}) {
    SCOPED_TRACE(suffix);
    const std::string path = feed::FetchCachedPicture(url, suffix);
    EXPECT_EQ(path, feed::CachedPicturePath(url, suffix));
    EXPECT_EQ(ReadAll(path), body);
  }
}

TEST_F(FetchCachedPictureTest, HitUsesTheFileWithoutAsking) {
  const std::string url = site.url() + "/pic/8.jpg";
  site.Put("pic/8.jpg_250x250.jpg", "new on the server");
  // write() takes a path relative to the program folder, so that folder and the 6 characters of
  // "image/" are cut from the full path before "image/" is put back.
  program.write(
      "image/" + feed::CachedPicturePath(url, feed::kTileSuffix).substr(program.path().size() + 6),
      "cached");
  EXPECT_EQ(ReadAll(feed::FetchCachedPicture(url, feed::kTileSuffix)), "cached");
  // Deleting it by hand makes the next use download it again.
  QFile::remove(QString::fromStdString(feed::CachedPicturePath(url, feed::kTileSuffix)));
  EXPECT_EQ(ReadAll(feed::FetchCachedPicture(url, feed::kTileSuffix)), "new on the server");
}

TEST_F(FetchCachedPictureTest, FailedDownloadLeavesNoFileAndGivesEmpty) {
  const std::string closed =
      "http://127.0.0.1:" + std::to_string(testsupport::FreeLoopbackPort()) + "/p.jpg";
  // Three ways to fail: a name the site was never given, a port picked for being free, and no URL
  // at all.
  for (const std::string& url : {site.url() + "/pic/missing.jpg", closed, std::string()}) {
    SCOPED_TRACE(url);
    EXPECT_EQ(feed::FetchCachedPicture(url, feed::kTileSuffix), "");
    EXPECT_FALSE(Exists(feed::CachedPicturePath(url, feed::kTileSuffix)));
  }
}

TEST_F(FetchCachedPictureTest, FileThatCannotBeCreatedRaises) {
  // A plain file holding the folder's name blocks the cache folder, so the download has nowhere to
  // go; unlike a failed download, this throws.
  program.write("image", "a file where the cache folder should be");
  site.Put("pic/9.jpg_250x250.jpg", "x");
  EXPECT_ANY_THROW(feed::FetchCachedPicture(site.url() + "/pic/9.jpg", feed::kTileSuffix));
}

TEST(FetchCachedPictureFolder, ProgramFolderWithABackslashIsTakenAsItIs) {
  // The cache lives below the real folder "a\b"; nothing is made at "a/b", and the clean-up finds
  // what the download wrote there.
  testsupport::TempDir root;
  testsupport::DemoSiteServer site;
  const std::string folder = root.path() + "a\\b/";
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
  // No fixture resets the folder here, so it is set only after the one assertion that can leave
  // the test early.
  os::SetProgramFolderForTesting(folder);
  site.Put("pic/1.jpg_250x250.jpg", "tile bytes");
  const std::string url = site.url() + "/pic/1.jpg";
  const std::string path = feed::FetchCachedPicture(url, feed::kTileSuffix);
  EXPECT_EQ(path, folder + "image/" + path.substr(folder.size() + 6));
  EXPECT_EQ(ReadAll(path), "tile bytes");
  EXPECT_FALSE(Exists(root.path() + "a/b"));
  const std::string stale = root.write("a\\b/image/sub\\dir/old.jpg", "old");

  // The list holds the URL without its suffix, yet the tile's file is kept; the file in the
  // subfolder belongs to no listed URL and goes.
  feed::CleanImageCache({url});
  EXPECT_TRUE(Exists(path));
  EXPECT_FALSE(Exists(stale));
  feed::CleanImageCache({});
  EXPECT_FALSE(Exists(path));
  os::SetProgramFolderForTesting("");
}

}  // namespace
