// The last whole feed kept in the program folder: written whole or not at all, read back only
// when it is a plain file of a feed's size, and the status bar's words in one form everywhere.
#include "zelnar2/feed/KeptFeed.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDateTime>
#include <cstdio>
#include <ctime>
#include <string>

#include "updates/UpdateRecord.h"
#include "platform/http/HttpLimits.h"
#include "platform/rtl/Text.h"
#include "tests/support/TempDir.h"

namespace {

using testsupport::ReadAll;
using testsupport::TempDir;

TEST(KeptFeed, KeptWholeAndReadBackWithItsTime) {
  TempDir dir;
  EXPECT_FALSE(feed::HasKeptFeed(dir.path()));
  EXPECT_FALSE(feed::ReadKeptFeed(dir.path()));
  const std::time_t before = std::time(nullptr);
  ASSERT_TRUE(feed::KeepFeed(dir.path(), "<items><item/></items>"));
  ASSERT_TRUE(feed::KeepFeed(dir.path(), "<items/>"));
  EXPECT_TRUE(feed::HasKeptFeed(dir.path()));
  const auto kept = feed::ReadKeptFeed(dir.path());
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->text, "<items/>");
  EXPECT_GE(kept->fetched, before);
  EXPECT_LE(kept->fetched, std::time(nullptr));
  // Nothing of the writing is left beside it.
  EXPECT_FALSE(testsupport::Exists(dir.path() + updates::kKeptFeedName + ".tmp"));
  // And the updater may not write over it.
  EXPECT_TRUE(updates::IsReservedName(updates::kKeptFeedName));
}

// Killed while the new copy is written: the previous copy stands whole, and the next feed that
// comes whole replaces it.
TEST(KeptFeed, AKillWhileWritingLeavesThePreviousCopy) {
  TempDir dir;
  ASSERT_TRUE(feed::KeepFeed(dir.path(), "previous"));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    feed::KeepFeed(dir.path(), std::string(1 << 20, 'n'), [] { ::raise(SIGKILL); });
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  const auto kept = feed::ReadKeptFeed(dir.path());
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->text, "previous");
  ASSERT_TRUE(feed::KeepFeed(dir.path(), "next"));
  EXPECT_EQ(feed::ReadKeptFeed(dir.path())->text, "next");
}

// Whatever stands at the name that is not a plain file of a feed's size is no copy.
TEST(KeptFeed, WhatIsNoPlainFileOfAFeedsSizeIsNoCopy) {
  struct Case {
    const char* name;
    void (*make)(const std::string& path);
  };
  const Case cases[] = {
      {"empty", [](const std::string& p) { std::fclose(std::fopen(p.c_str(), "w")); }},
      {"over the feed's cap",
       [](const std::string& p) {
         std::FILE* f = std::fopen(p.c_str(), "w");
         std::fputs("<items/>", f);
         std::fclose(f);
         ::truncate(p.c_str(), http::kMaxFeedBytes + 1);
       }},
      {"a folder", [](const std::string& p) { ::mkdir(p.c_str(), 0700); }},
      {"a link to a feed",
       [](const std::string& p) {
         const std::string target = p + ".target";
         std::FILE* f = std::fopen(target.c_str(), "w");
         std::fputs("<items/>", f);
         std::fclose(f);
         ::symlink(target.c_str(), p.c_str());
       }},
      {"a FIFO", [](const std::string& p) { ::mkfifo(p.c_str(), 0600); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    c.make(dir.path() + updates::kKeptFeedName);
    EXPECT_FALSE(feed::HasKeptFeed(dir.path()));
    EXPECT_FALSE(feed::ReadKeptFeed(dir.path()));
  }
}

TEST(KeptFeed, TheNoteNamesTheCopysTimeInOneFormEverywhere) {
  std::tm local{};
  local.tm_year = 2026 - 1900;
  local.tm_mon = 11;
  local.tm_mday = 8;
  local.tm_hour = 9;
  local.tm_min = 5;
  local.tm_isdst = -1;
  const std::time_t at = std::mktime(&local);
  EXPECT_EQ(rtl::FromGbk(feed::OfflineNote(at)),
            QStringLiteral(u"无法连接服务器，显示的是 12月8日 09:05 的团购"));
  EXPECT_EQ(rtl::FromGbk(feed::OfflineNote(std::nullopt)),
            QStringLiteral(u"无法连接服务器，暂时没有可显示的团购"));
}

}  // namespace
