#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/rtl/Text.h"

namespace updates {

// How an update stays all or nothing. The updater first fetches every file into its temporary
// file ("<target>.tmp"); only when all of them are there and checked does it write a record of
// the renames it is about to make, make them, and remove the record. Whichever program starts
// next after a run was killed rolls the record forward (or, for a run killed while it fetched,
// removes its temporary files). A commit that cannot be completed from what is on the disk stays
// pending until an update of its release fetches what is missing: once begun, it ends all new.
//
// Both live in the program folder: the record, and the note of the newest version the folder is
// known to hold (the last manifest installed, or a deal browser newer than that).
inline constexpr char kUpdateRecordName[] = "update.record";
// Where a record that cannot be read is set aside: kept for a person to look at, acted on by none.
inline constexpr char kSetAsideRecordName[] = "update.record.unreadable";
inline constexpr char kVersionNoteName[] = "version.note";
// The file whose record lock stands beside the folder's own (FolderLock).
inline constexpr char kFolderLockName[] = "update.lock";
// The deal browser's copy of the last deal feed that arrived whole, shown when the vendor cannot
// be reached.
inline constexpr char kKeptFeedName[] = "deals.xml";
// The deal browser's picture cache, a folder of the program folder.
inline constexpr char kPictureFolderName[] = "image";

// A file's temporary name: the name and this. An update's files wait at it to be renamed over
// their targets, and whatever reads a folder an update may have stopped in must agree on it.
inline constexpr char kTempSuffix[] = ".tmp";

// Whether a path names one of the files above or their temporary files: a manifest may not.
bool IsReservedName(const rtl::Text& relative);

// A file waiting at its temporary name to be renamed over its target. The temporary file is known
// by what it was when it was written and synced: its inode number, size and modification time,
// which a rename keeps and any later write changes. (Not the device number: on some file systems
// it changes from one mount to the next, and the record has to outlive a power cut.)
struct StagedFile {
  rtl::Text target;  // relative to the program folder, as the manifest wrote it
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t mtimeNs = 0;
};

// The staged form of a regular file just written and synced through fd.
std::optional<StagedFile> StagedFrom(int fd, const rtl::Text& target);

// The program folder held by one program while it changes files in it, so an updater's run, a
// start finishing a record and a start noting its version never interleave: an exclusive flock on
// the folder itself (what earlier programs take) together with a record lock on kFolderLockName,
// which network file systems grant where they refuse a flock on a folder. Either one suffices
// where the other cannot be had at all. Released when the object goes (or the process ends,
// however it ends).
class FolderLock {
 public:
  // Tries until it holds the lock or waitMs have passed (0: tries once).
  FolderLock(const rtl::Text& appDir, int waitMs);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  bool held() const { return held_; }
  // Not held because the folder's file system gives neither lock, rather than because another
  // program holds it.
  bool unavailable() const { return unavailable_; }

 private:
  int fd_ = -1;
  int file_ = -1;
  bool held_ = false;
  bool unavailable_ = false;
};

// What the record says the run is doing.
enum class RecordKind {
  kStaging,  // fetching into the listed targets' temporary files; nothing renamed yet
  kCommit,   // renaming the listed temporary files over their targets, in this order
};

// Writes the record of the release version in one piece (a temporary file, synced, renamed over
// the record, the folder synced). False when any step failed.
bool WriteUpdateRecord(const rtl::Text& appDir, RecordKind kind,
                       const std::vector<StagedFile>& files, const rtl::Text& version = {});
// Removes the record and syncs the folder; true when no record is left.
bool RemoveUpdateRecord(const rtl::Text& appDir);

// Renames each file's temporary file over its target, in order, with nothing else in between,
// then syncs every folder that changed. afterRename, when given, is called before the first rename
// and after each with the number made so far (tests stop a run there). False at the first step
// that fails.
bool RenameStaged(const rtl::Text& appDir, const std::vector<StagedFile>& files,
                  const std::function<void(size_t)>& afterRename = {});

// Removes the temporary file of each file that is still the one staged.
void RemoveStaged(const rtl::Text& appDir, const std::vector<StagedFile>& files);

// Writes bytes into name's temporary file in the program folder, synced, ready to be renamed
// over name; nothing when it cannot.
std::optional<StagedFile> StageBytes(const rtl::Text& appDir, const rtl::Text& name,
                                     const rtl::Text& bytes);

enum class RecordOutcome {
  kNone,       // no record
  kBusy,       // another program holds the folder
  kCompleted,  // the renames it listed are all made, their folders synced, the record gone
  kDropped,    // nothing was renamed: a run killed while it fetched (its temporary files are
               // removed), or a record that cannot be read (set aside, its files left alone)
  kPending,    // a commit whose files are not all in place: one is neither waiting nor renamed,
               // or its rename failed. Every other file is renamed, the version note is not, and
               // the record stays for an update of its release (PendingCommit) to complete
};

// What both programs do at start, before their first request: rolls a commit record a killed run
// left forward as far as the disk allows, or undoes a staging record. The first takes the
// folder's lock without waiting; the second is for a caller that holds it. Costs one look at the
// folder when there is no record.
RecordOutcome FinishInterruptedUpdate(const rtl::Text& appDir);
RecordOutcome FinishInterruptedUpdateLocked(const rtl::Text& appDir);

// A commit record that is still there after FinishInterruptedUpdate: its release's version (empty
// for a record of an earlier updater, which wrote none) and its files.
struct PendingCommit {
  rtl::Text version;
  std::vector<StagedFile> files;
};
std::optional<PendingCommit> ReadPendingCommit(const rtl::Text& appDir);

// The folder's version note, when there is one that reads as a version.
std::optional<rtl::Text> ReadVersionNote(const rtl::Text& appDir);

// Notes version when it sorts after what is noted (or nothing is), unless another program holds
// the folder. Returns the newest version known in the folder afterwards: version or the note.
rtl::Text NoteVersionIfNewer(const rtl::Text& appDir, const rtl::Text& version);

}  // namespace updates
