#include "zelnar2/startup/Updater.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include "platform/os/ProgramFolder.h"
#include "tests/support/TempDir.h"
#include "zelnar_settings.h"

namespace {

using testsupport::Exists;
using testsupport::ReadAll;
using testsupport::TempDir;

// A folder whose name a shell would split and expand; the updater must be found all the same and
// nothing in the name may run.
constexpr char kAwkwardFolder[] = "a b'$(touch injected)\"; touch injected2 #/";

class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override { os::SetProgramFolderForTesting(dir_.path() + kAwkwardFolder); }
  void TearDown() override { os::SetProgramFolderForTesting(""); }

  std::string InFolder(const std::string& name) const { return dir_.file(kAwkwardFolder + name); }

  TempDir dir_;
};

TEST_F(UpdaterTest, StartsTorvekInTheProgramFolderWithTheTokenAlone) {
  const std::string record = InFolder("argv.txt");
  dir_.write(std::string(kAwkwardFolder) + "torvek",
             "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$(dirname \"$0\")/argv.part\" && "
             "mv \"$(dirname \"$0\")/argv.part\" \"$(dirname \"$0\")/argv.txt\"\n");
  ::chmod(InFolder("torvek").c_str(), 0755);

  EXPECT_EQ(startup::UpdaterPath(), dir_.path() + kAwkwardFolder + "torvek");
  ASSERT_TRUE(startup::StartUpdater());

  QElapsedTimer waited;
  waited.start();
  while (!Exists(record) && waited.elapsed() < 60000) QThread::msleep(20);
  ASSERT_TRUE(Exists(record)) << "the stand-in updater did not run";
  EXPECT_EQ(ReadAll(record), QByteArray("1\n") + zelnar_settings::kLaunchToken + "\n");
  // A shell would have run the commands in the name in the current folder.
  EXPECT_FALSE(Exists("injected"));
  EXPECT_FALSE(Exists("injected2"));
}

TEST_F(UpdaterTest, MissingUpdaterIsReportedToTheCallerOnly) {
  EXPECT_FALSE(startup::StartUpdater());
}

}  // namespace
