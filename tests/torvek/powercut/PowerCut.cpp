// The program folder side of a power-cut check (powercut_test.sh cuts the power by copying the
// file system's image while it is mounted). One step per call, each its own process, as the
// updater and a start are:
//   PowerCut setup <folder>      an old release: the programs, lib/data.bin and the note, synced
//   PowerCut commit <folder> <n> an update's commit of the new release, killed after rename n
//   PowerCut start <folder>      what either program does first at its start
//   PowerCut state <folder>      prints "old", "new" or "mixed", and "+record" while one is left
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "updates/ContainedPath.h"
#include "updates/UpdateRecord.h"

namespace {

// Renamed in this order by the commit, the note last, as the updater orders them.
const std::vector<std::string> kFiles = {"torvek", "lib/data.bin", "Zelnar2"};

std::string Bytes(const std::string& release, const std::string& file) {
  return release + " " + file;
}

std::optional<std::string> Read(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return std::nullopt;
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  std::fclose(f);
  return text;
}

int Fail(const char* what) {
  std::fprintf(stderr, "PowerCut: %s\n", what);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Fail("usage: PowerCut setup|commit|start|state <folder> [n]");
  const std::string step = argv[1];
  const std::string dir = std::string(argv[2]) + "/";
  if (step == "setup") {
    for (const std::string& f : kFiles) {
      const auto staged = updates::StageBytes(dir, f, Bytes("old", f));
      if (!staged || !updates::RenameStaged(dir, {*staged})) return Fail("cannot set up");
    }
    const auto note = updates::StageBytes(dir, updates::kVersionNoteName, "3.0.0.0");
    if (!note || !updates::RenameStaged(dir, {*note})) return Fail("cannot note");
    ::sync();
    return 0;
  }
  if (step == "commit" && argc > 3) {
    const size_t stopAfter = std::strtoul(argv[3], nullptr, 10);
    std::vector<updates::StagedFile> staged;
    for (const std::string& f : kFiles) {
      const auto s = updates::StageBytes(dir, f, Bytes("new", f));
      if (!s) return Fail("cannot stage");
      staged.push_back(*s);
    }
    const auto note = updates::StageBytes(dir, updates::kVersionNoteName, "3.0.0.1");
    if (!note) return Fail("cannot stage the note");
    staged.push_back(*note);
    if (!updates::WriteUpdateRecord(dir, updates::RecordKind::kCommit, staged, "3.0.0.1"))
      return Fail("cannot write the record");
    // Killed there: nothing after the rename runs, no folder is synced.
    updates::RenameStaged(dir, staged, [stopAfter](size_t renamed) {
      if (renamed == stopAfter) ::_exit(0);
    });
    return Fail("the commit was not stopped");
  }
  if (step == "start") {
    updates::FinishInterruptedUpdate(dir);
    return 0;
  }
  if (step == "state") {
    int olds = 0, news = 0;
    for (const std::string& f : kFiles) {
      const auto now = Read(dir + f);
      olds += now == Bytes("old", f);
      news += now == Bytes("new", f);
    }
    const auto note = Read(dir + updates::kVersionNoteName);
    const int n = static_cast<int>(kFiles.size());
    const char* state = olds == n && note == "3.0.0.0"   ? "old"
                        : news == n && note == "3.0.0.1" ? "new"
                                                         : "mixed";
    std::printf("%s%s\n", state, Read(dir + updates::kUpdateRecordName) ? " +record" : "");
    return 0;
  }
  return Fail("unknown step");
}
