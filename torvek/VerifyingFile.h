#pragma once

#include <QIODevice>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "torvek/Sha256.h"

namespace torvek {

// A write-only device over an open file that hashes the bytes as they pass and refuses any byte
// beyond the size the manifest states, so a download is checked without reading the file again
// and an endless reply cannot fill the disk.
//
// Two things keep a large file from costing much more than its transfer, each measured with
// bench_update on a 256 MiB file from a loopback nginx, runs alternating, 2 cores with SHA
// instructions:
// - the hashing runs on a thread of its own while the next block arrives and is written (the
//   transfer waits only when it is more than kMaxQueued bytes behind): 0.515-0.543 s hashed on
//   the receiving thread, 0.409-0.441 s on its own thread. Without a thread (the system refused
//   one) it hashes as the bytes pass;
// - every kFlushEvery bytes the file's writing back is started (sync_file_range, which does not
//   wait), so the disk works while bytes arrive and the fsync before the rename has little left:
//   the fsync took about 0.12 s without it and about 5 ms with it; the whole download
//   0.396-0.431 s without, 0.298-0.338 s with.
class VerifyingFile : public QIODevice {
 public:
  VerifyingFile(int fd, uint64_t limit);
  ~VerifyingFile() override;

  bool isSequential() const override { return true; }
  uint64_t written() const { return written_; }
  // True when the reply brought more bytes than the limit.
  bool overran() const { return overran_; }
  // The digest of every byte written; ends the hashing. Empty when the hashing failed.
  rtl::Text FinalHex();
  // Ends the hashing of a file that failed: blocks still queued are dropped, not hashed.
  void Abandon();

 protected:
  qint64 readData(char*, qint64) override { return -1; }
  qint64 writeData(const char* data, qint64 size) override;
  // Hashes one block; raises when the digest cannot go on (tests make it fail).
  virtual void HashBlock(const char* data, size_t size) { hash_.Update(data, size); }

 private:
  // Bytes handed to the hashing thread and not yet hashed, at the most: the memory it may take.
  static constexpr size_t kMaxQueued = 1 << 20;
  static constexpr uint64_t kFlushEvery = 8 << 20;

  void Hash(const char* data, size_t size);
  void HashingLoop();
  // Ends the hashing thread after it has hashed what is queued, or, with drop, at once.
  void StopHashing(bool drop);
  // Forgets the blocks not yet taken by the hashing thread; mutex_ held.
  void DropQueued();

  int fd_;
  uint64_t limit_;
  uint64_t written_ = 0;
  // Written bytes whose writing back has been started.
  uint64_t flushed_ = 0;
  bool overran_ = false;
  Sha256 hash_;
  // The hashing raised: the digest is lost and the file cannot be checked. Guarded by mutex_.
  bool hashFailed_ = false;

  // Blocks the hashing thread has yet to hash, in order, guarded by mutex_.
  std::mutex mutex_;
  std::condition_variable queued_;
  std::condition_variable drained_;
  std::deque<std::vector<char>> blocks_;
  size_t queuedBytes_ = 0;
  bool done_ = false;
  std::thread hasher_;
};

}  // namespace torvek
