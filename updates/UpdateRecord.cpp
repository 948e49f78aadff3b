#include "updates/UpdateRecord.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <thread>

#include "updates/ContainedPath.h"
#include "updates/Version.h"

namespace updates {
namespace {

// Version 2 adds the release's version; records of version 1, which earlier updaters write, are
// still read.
constexpr char kRecordHeader[] = "zelnar update record 2";
constexpr char kRecordHeaderV1[] = "zelnar update record 1";
constexpr char kVersionPrefix[] = "version ";
constexpr char kRecordEnd[] = "end";
// Far above what a manifest within its own cap can list.
constexpr off_t kMaxRecordBytes = 16 << 20;
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// The folder part of a normalized relative path, "" for the program folder itself.
rtl::Text FolderKey(const rtl::Text& relative) {
  const rtl::Text n = WithSlashes(relative);
  const size_t slash = n.rfind('/');
  return slash == rtl::Text::npos ? rtl::Text() : n.substr(0, slash);
}

// What a version note may hold: 1 to kMaxVersionLength printable ASCII bytes, no blank.
bool IsNoteText(const rtl::Text& text) {
  if (text.empty() || text.size() > kMaxVersionLength) return false;
  for (char c : text)
    if (c <= ' ' || c > '~') return false;
  return true;
}

int64_t MtimeNs(const struct stat& st) {
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

bool IsRegularAt(int folderFd, const rtl::Text& name, struct stat& st) {
  return ::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

// Whether what stands at name is the file staged (never through a link).
bool IsStagedFileAt(int folderFd, const rtl::Text& name, const StagedFile& f) {
  struct stat st;
  return IsRegularAt(folderFd, name, st) && st.st_ino == f.inode &&
         static_cast<uint64_t>(st.st_size) == f.size && MtimeNs(st) == f.mtimeNs;
}

bool WriteAll(int fd, const rtl::Text& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Writes bytes into name's temporary file in the folder and syncs it and the folder; its staged
// form, or nothing (and no temporary file) when a step fails.
std::optional<StagedFile> WriteTemporary(int folderFd, const rtl::Text& name,
                                         const rtl::Text& target, const rtl::Text& bytes) {
  const rtl::Text temp = name + kTempSuffix;
  const int fd = ::openat(folderFd, temp.c_str(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) return std::nullopt;
  struct stat st;
  std::optional<StagedFile> staged;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && WriteAll(fd, bytes) && ::fsync(fd) == 0)
    staged = StagedFrom(fd, target);
  ::close(fd);
  if (!staged || ::fsync(folderFd) != 0) {
    ::unlinkat(folderFd, temp.c_str(), 0);
    return std::nullopt;
  }
  return staged;
}

struct Record {
  RecordKind kind = RecordKind::kStaging;
  rtl::Text version;
  std::vector<StagedFile> files;
};

rtl::Text RecordText(RecordKind kind, const rtl::Text& version,
                     const std::vector<StagedFile>& files) {
  rtl::Text text = kRecordHeader;
  text += '\n';
  text += kind == RecordKind::kCommit ? "commit\n" : "staging\n";
  // A version the note could not hold either (a line break, say) is not written: the record then
  // completes by its files alone, as one of version 1 does.
  text += kVersionPrefix + (IsNoteText(version) ? version : rtl::Text()) + '\n';
  for (const StagedFile& f : files)
    text += std::to_string(f.inode) + ' ' + std::to_string(f.size) + ' ' +
            std::to_string(f.mtimeNs) + ' ' + f.target + '\n';
  text += kRecordEnd;
  text += '\n';
  return text;
}

// Decimal digits up to the next blank, which is consumed; any 64-bit value (an inode number of a
// file system that hashes them uses all 64 bits).
std::optional<uint64_t> Number(const rtl::Text& line, size_t& at) {
  const size_t blank = line.find(' ', at);
  if (blank == rtl::Text::npos || blank == at) return std::nullopt;
  uint64_t v = 0;
  for (size_t i = at; i < blank; ++i) {
    if (line[i] < '0' || line[i] > '9') return std::nullopt;
    const auto digit = static_cast<uint64_t>(line[i] - '0');
    if (v > (UINT64_MAX - digit) / 10) return std::nullopt;
    v = v * 10 + digit;
  }
  at = blank + 1;
  return v;
}

// The same for a signed 64-bit value with an optional '-' (a modification time before 1970).
std::optional<int64_t> SignedNumber(const rtl::Text& line, size_t& at) {
  const bool negative = at < line.size() && line[at] == '-';
  size_t from = at + (negative ? 1 : 0);
  const std::optional<uint64_t> magnitude = Number(line, from);
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  if (!magnitude || *magnitude > limit) return std::nullopt;
  at = from;
  // Two's complement: the negation of 2^63 is INT64_MIN itself.
  return negative ? static_cast<int64_t>(0 - *magnitude) : static_cast<int64_t>(*magnitude);
}

// The record as written, or nothing when it is not one whole (a line missing, a path that leaves
// the folder, bytes of anything else).
std::optional<Record> ParseRecord(const rtl::Text& text) {
  std::vector<rtl::Text> lines;
  size_t at = 0;
  while (at < text.size()) {
    const size_t nl = text.find('\n', at);
    if (nl == rtl::Text::npos) return std::nullopt;
    lines.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  const bool v1 = !lines.empty() && lines[0] == kRecordHeaderV1;
  const size_t firstFile = v1 ? 2 : 3;
  if (lines.size() < firstFile + 1 || (!v1 && lines[0] != kRecordHeader) ||
      lines.back() != kRecordEnd)
    return std::nullopt;
  Record r;
  if (lines[1] == "commit")
    r.kind = RecordKind::kCommit;
  else if (lines[1] != "staging")
    return std::nullopt;
  if (!v1) {
    if (lines[2].rfind(kVersionPrefix, 0) != 0) return std::nullopt;
    r.version = lines[2].substr(sizeof kVersionPrefix - 1);
    if (!r.version.empty() && !IsNoteText(r.version)) return std::nullopt;
  }
  for (size_t i = firstFile; i + 1 < lines.size(); ++i) {
    const rtl::Text& line = lines[i];
    size_t pos = 0;
    const auto inode = Number(line, pos);
    const auto size = inode ? Number(line, pos) : std::nullopt;
    const auto mtime = size ? SignedNumber(line, pos) : std::nullopt;
    if (!mtime) return std::nullopt;
    StagedFile f{line.substr(pos), *inode, *size, *mtime};
    // The record never names itself; the version note it may.
    const rtl::Text key = WithSlashes(f.target);
    if (!IsContainedPath(f.target) || key == kUpdateRecordName ||
        key == rtl::Text(kUpdateRecordName) + kTempSuffix)
      return std::nullopt;
    r.files.push_back(std::move(f));
  }
  return r;
}

enum class ReadResult { kAbsent, kRead, kUnreadable };

ReadResult ReadRecord(int folderFd, rtl::Text& text) {
  const int fd =
      ::openat(folderFd, kUpdateRecordName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? ReadResult::kAbsent : ReadResult::kUnreadable;
  struct stat st;
  ReadResult result = ReadResult::kUnreadable;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxRecordBytes) {
    text.resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::read(fd, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    if (done == text.size()) result = ReadResult::kRead;
  }
  ::close(fd);
  return result;
}

// The note, when it is one: 1 to kMaxVersionLength printable ASCII bytes.
std::optional<rtl::Text> ReadNoteFile(const rtl::Text& appDir) {
  const int fd =
      ::open((appDir + kVersionNoteName).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char buf[kMaxVersionLength + 1];
  ssize_t n;
  do {
    n = ::read(fd, buf, sizeof buf);
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  if (n <= 0) return std::nullopt;
  rtl::Text note(buf, static_cast<size_t>(n));
  if (!IsNoteText(note)) return std::nullopt;
  return note;
}

}  // namespace

bool IsReservedName(const rtl::Text& relative) {
  const rtl::Text n = WithSlashes(relative);
  for (const rtl::Text name :
       {kUpdateRecordName, kSetAsideRecordName, kVersionNoteName, kFolderLockName, kKeptFeedName})
    if (n == name || n == name + kTempSuffix) return true;
  return false;
}

std::optional<StagedFile> StagedFrom(int fd, const rtl::Text& target) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return StagedFile{target, static_cast<uint64_t>(st.st_ino), static_cast<uint64_t>(st.st_size),
                    MtimeNs(st)};
}

namespace {

enum class TryLock { kHeld, kBusy, kNone };

// Another holder answers EWOULDBLOCK (flock) or EAGAIN / EACCES (record locks); anything else
// means the file system gives no such lock (flock on a read-only descriptor over NFS, say).
TryLock TryFolderFlock(int dir) {
  for (;;) {
    if (::flock(dir, LOCK_EX | LOCK_NB) == 0) return TryLock::kHeld;
    if (errno == EINTR) continue;
    return errno == EWOULDBLOCK ? TryLock::kBusy : TryLock::kNone;
  }
}

TryLock TryRecordLock(int file) {
  if (file < 0) return TryLock::kNone;
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  for (;;) {
    // An open file description's lock, not the process's: two holders in one process exclude
    // each other too, and closing another descriptor of the file releases nothing.
    if (::fcntl(file, F_OFD_SETLK, &whole) == 0) return TryLock::kHeld;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EACCES ? TryLock::kBusy : TryLock::kNone;
  }
}

void ReleaseRecordLock(int file) {
  struct flock whole {};
  whole.l_type = F_UNLCK;
  whole.l_whence = SEEK_SET;
  ::fcntl(file, F_OFD_SETLK, &whole);
}

}  // namespace

FolderLock::FolderLock(const rtl::Text& appDir, int waitMs) {
  fd_ = ::open(appDir.c_str(), kFolderFlags);
  if (fd_ < 0) return;
  // Opened for writing, as a record lock over a network file system needs; a folder the user may
  // not write has no such file, and the folder's own lock stands alone.
  file_ = ::openat(fd_, kFolderLockName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    // Both, in this order: a program that knows only the folder's lock is excluded by it, and
    // where the file system refuses it the file's lock still excludes every program that takes
    // both.
    const TryLock folder = TryFolderFlock(fd_);
    const TryLock file = folder == TryLock::kBusy ? TryLock::kBusy : TryRecordLock(file_);
    if (folder != TryLock::kBusy && file != TryLock::kBusy) {
      held_ = folder == TryLock::kHeld || file == TryLock::kHeld;
      unavailable_ = !held_;
      return;
    }
    if (folder == TryLock::kHeld) ::flock(fd_, LOCK_UN);
    if (file == TryLock::kHeld) ReleaseRecordLock(file_);
    if (std::chrono::steady_clock::now() >= until) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

FolderLock::~FolderLock() {
  // Closing releases both locks.
  if (file_ >= 0) ::close(file_);
  if (fd_ >= 0) ::close(fd_);
}

bool WriteUpdateRecord(const rtl::Text& appDir, RecordKind kind,
                       const std::vector<StagedFile>& files, const rtl::Text& version) {
  const int dir = ::open(appDir.c_str(), kFolderFlags);
  if (dir < 0) return false;
  const bool ok =
      WriteTemporary(dir, kUpdateRecordName, kUpdateRecordName, RecordText(kind, version, files))
          .has_value();
  const rtl::Text temp = rtl::Text(kUpdateRecordName) + kTempSuffix;
  const bool done =
      ok && ::renameat(dir, temp.c_str(), dir, kUpdateRecordName) == 0 && ::fsync(dir) == 0;
  if (ok && !done) ::unlinkat(dir, temp.c_str(), 0);
  ::close(dir);
  return done;
}

bool RemoveUpdateRecord(const rtl::Text& appDir) {
  const int dir = ::open(appDir.c_str(), kFolderFlags);
  if (dir < 0) return false;
  const bool gone =
      (::unlinkat(dir, kUpdateRecordName, 0) == 0 || errno == ENOENT) && ::fsync(dir) == 0;
  ::close(dir);
  return gone;
}

bool RenameStaged(const rtl::Text& appDir, const std::vector<StagedFile>& files,
                  const std::function<void(size_t)>& afterRename) {
  // Each folder is walked once and held, so the loop below makes renames and nothing else.
  std::map<rtl::Text, std::unique_ptr<ContainedFolder>> folders;
  std::vector<std::pair<const ContainedFolder*, rtl::Text>> renames;
  for (const StagedFile& f : files) {
    auto& folder = folders[FolderKey(f.target)];
    if (!folder) folder = std::make_unique<ContainedFolder>(appDir, f.target, /*create=*/false);
    if (!*folder) return false;
    const rtl::Text n = WithSlashes(f.target);
    renames.emplace_back(folder.get(), n.substr(n.rfind('/') + 1));
  }
  if (afterRename) afterRename(0);
  for (size_t i = 0; i < renames.size(); ++i) {
    const int fd = renames[i].first->fd();
    const rtl::Text& name = renames[i].second;
    if (::renameat(fd, (name + kTempSuffix).c_str(), fd, name.c_str()) != 0) return false;
    if (afterRename) afterRename(i + 1);
  }
  bool synced = true;
  for (const auto& [key, folder] : folders) synced = ::fsync(folder->fd()) == 0 && synced;
  return synced;
}

void RemoveStaged(const rtl::Text& appDir, const std::vector<StagedFile>& files) {
  for (const StagedFile& f : files) {
    const ContainedFolder folder(appDir, f.target, /*create=*/false);
    if (!folder) continue;
    const rtl::Text temp = folder.name() + kTempSuffix;
    struct stat st;
    // A staging record knows the names only: whatever file stands there is the run's.
    const bool ours =
        f.inode == 0 ? IsRegularAt(folder.fd(), temp, st) : IsStagedFileAt(folder.fd(), temp, f);
    if (ours) ::unlinkat(folder.fd(), temp.c_str(), 0);
  }
}

std::optional<StagedFile> StageBytes(const rtl::Text& appDir, const rtl::Text& name,
                                     const rtl::Text& bytes) {
  const ContainedFolder folder(appDir, name, /*create=*/true);
  if (!folder) return std::nullopt;
  return WriteTemporary(folder.fd(), folder.name(), name, bytes);
}

RecordOutcome FinishInterruptedUpdate(const rtl::Text& appDir) {
  // The usual start: no record, and nothing more than this one look.
  struct stat st;
  if (::lstat((appDir + kUpdateRecordName).c_str(), &st) != 0 && errno == ENOENT)
    return RecordOutcome::kNone;
  const FolderLock lock(appDir, 0);
  if (!lock.held()) return RecordOutcome::kBusy;
  return FinishInterruptedUpdateLocked(appDir);
}

namespace {

// The record in the folder: absent, read and whole, or there but not one to trust.
ReadResult ReadParsedRecord(const rtl::Text& appDir, std::optional<Record>& record) {
  const int dir = ::open(appDir.c_str(), kFolderFlags);
  if (dir < 0) return ReadResult::kAbsent;
  rtl::Text text;
  ReadResult read = ReadRecord(dir, text);
  ::close(dir);
  if (read == ReadResult::kRead) {
    record = ParseRecord(text);
    if (!record) read = ReadResult::kUnreadable;
  }
  return read;
}

// Moves an untrusted record out of the way, where it names nothing any program acts on but stays
// for whoever wants to see what it held.
void SetRecordAside(const rtl::Text& appDir) {
  const int dir = ::open(appDir.c_str(), kFolderFlags);
  if (dir < 0) return;
  if (::renameat(dir, kUpdateRecordName, dir, kSetAsideRecordName) != 0)
    ::unlinkat(dir, kUpdateRecordName, 0);
  ::fsync(dir);
  ::close(dir);
}

// Syncs every folder that holds one of the files, so that renames made by whichever run made
// them are on the disk; false when one of them could not be synced.
bool SyncFolders(const rtl::Text& appDir, const std::vector<StagedFile>& files) {
  std::map<rtl::Text, bool> done;
  bool synced = true;
  for (const StagedFile& f : files) {
    if (!done.emplace(FolderKey(f.target), true).second) continue;
    const ContainedFolder folder(appDir, f.target, /*create=*/false);
    // A folder that is gone holds no rename of the record's.
    if (folder) synced = ::fsync(folder.fd()) == 0 && synced;
  }
  return synced;
}

}  // namespace

RecordOutcome FinishInterruptedUpdateLocked(const rtl::Text& appDir) {
  std::optional<Record> record;
  const ReadResult read = ReadParsedRecord(appDir, record);
  if (read == ReadResult::kAbsent) return RecordOutcome::kNone;
  if (read == ReadResult::kUnreadable) {
    // Nothing it says can be trusted, the temporary files it may name included: they stay, to be
    // written over by the next update, which fetches whatever of its release the folder lacks.
    SetRecordAside(appDir);
    return RecordOutcome::kDropped;
  }
  if (record->kind == RecordKind::kStaging) {
    // Killed while fetching: nothing was renamed; what it fetched goes.
    RemoveStaged(appDir, record->files);
    RemoveUpdateRecord(appDir);
    return RecordOutcome::kDropped;
  }
  // A commit had begun: some targets may already be new, so it is only ever rolled forward. Each
  // file still waiting at its temporary name is renamed; one that is neither waiting nor renamed
  // (a cleaner took it, the user replaced it) or whose rename fails keeps the record, for an
  // update of the same release to fetch again. The version note waits until every other file is
  // in place, so it never says new over a folder that is not.
  // One folder open at a time, however many files the record lists.
  const auto renameAt = [](const ContainedFolder& folder) {
    return ::renameat(folder.fd(), (folder.name() + kTempSuffix).c_str(), folder.fd(),
                      folder.name().c_str()) == 0;
  };
  bool allPlaced = true;
  const StagedFile* note = nullptr;
  for (const StagedFile& f : record->files) {
    const ContainedFolder folder(appDir, f.target, /*create=*/false);
    if (folder && IsStagedFileAt(folder.fd(), folder.name() + kTempSuffix, f)) {
      if (WithSlashes(f.target) == kVersionNoteName) {
        note = &f;
      } else if (!renameAt(folder)) {
        allPlaced = false;
      }
    } else if (!folder || !IsStagedFileAt(folder.fd(), folder.name(), f)) {
      allPlaced = false;
    }
  }
  const auto renameNote = [&] {
    const ContainedFolder folder(appDir, note->target, /*create=*/false);
    return folder && renameAt(folder);
  };
  if (allPlaced && note && !renameNote()) allPlaced = false;
  // The killed run's renames as much as this one's: the record goes only once they are durable.
  const bool synced = SyncFolders(appDir, record->files);
  if (!allPlaced || !synced) return RecordOutcome::kPending;
  RemoveUpdateRecord(appDir);
  return RecordOutcome::kCompleted;
}

std::optional<PendingCommit> ReadPendingCommit(const rtl::Text& appDir) {
  std::optional<Record> record;
  if (ReadParsedRecord(appDir, record) != ReadResult::kRead || record->kind != RecordKind::kCommit)
    return std::nullopt;
  return PendingCommit{record->version, record->files};
}

std::optional<rtl::Text> ReadVersionNote(const rtl::Text& appDir) { return ReadNoteFile(appDir); }

rtl::Text NoteVersionIfNewer(const rtl::Text& appDir, const rtl::Text& version) {
  const std::optional<rtl::Text> noted = ReadVersionNote(appDir);
  if (noted && !VersionSortsAfter(version, *noted)) return *noted;
  // Noted when the folder is free; the version is known to be there either way.
  const FolderLock lock(appDir, 0);
  // A commit record written since the caller looked (an updater that held the folder) names the
  // note's temporary file: writing it would keep that record from ever completing.
  struct stat st;
  const bool recordThere = ::lstat((appDir + kUpdateRecordName).c_str(), &st) == 0;
  if (lock.held() && !recordThere) {
    if (const std::optional<StagedFile> staged = StageBytes(appDir, kVersionNoteName, version))
      RenameStaged(appDir, {*staged});
  }
  return version;
}

}  // namespace updates
