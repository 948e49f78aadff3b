#include "torvek/VerifyingFile.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <exception>
#include <system_error>
#include <utility>

namespace torvek {

VerifyingFile::VerifyingFile(int fd, uint64_t limit) : fd_(fd), limit_(limit) {
  open(QIODevice::WriteOnly | QIODevice::Unbuffered);
  try {
    hasher_ = std::thread(&VerifyingFile::HashingLoop, this);
  } catch (const std::system_error&) {
    // Hashed on this thread instead.
  }
}

// A digest nobody asked for is of a file that failed: what is queued need not be hashed.
VerifyingFile::~VerifyingFile() { StopHashing(/*drop=*/true); }

rtl::Text VerifyingFile::FinalHex() {
  StopHashing(/*drop=*/false);
  if (hashFailed_) return {};
  try {
    return hash_.FinalHex();
  } catch (const std::exception&) {
    return {};
  }
}

void VerifyingFile::Abandon() { StopHashing(/*drop=*/true); }

void VerifyingFile::Hash(const char* data, size_t size) {
  if (!hasher_.joinable()) {
    if (hashFailed_) return;
    try {
      HashBlock(data, size);
    } catch (const std::exception&) {
      hashFailed_ = true;
    }
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  // Nothing more is worth hashing once the digest is lost.
  if (hashFailed_) return;
  drained_.wait(lock, [&] { return queuedBytes_ < kMaxQueued; });
  blocks_.emplace_back(data, data + size);
  queuedBytes_ += size;
  queued_.notify_one();
}

void VerifyingFile::HashingLoop() {
  for (;;) {
    std::vector<char> block;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      queued_.wait(lock, [&] { return done_ || !blocks_.empty(); });
      if (blocks_.empty()) return;
      block = std::move(blocks_.front());
      blocks_.pop_front();
    }
    bool failed = false;
    try {
      HashBlock(block.data(), block.size());
    } catch (const std::exception&) {
      // An error here must not end the process: the file fails its check instead.
      failed = true;
    }
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      queuedBytes_ -= block.size();
      if (failed) {
        hashFailed_ = true;
        DropQueued();
      }
    }
    drained_.notify_one();
  }
}

void VerifyingFile::DropQueued() {
  for (const std::vector<char>& block : blocks_) queuedBytes_ -= block.size();
  blocks_.clear();
}

void VerifyingFile::StopHashing(bool drop) {
  if (!hasher_.joinable()) return;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
    if (drop) DropQueued();
  }
  queued_.notify_one();
  drained_.notify_all();
  // Without drop, everything queued is hashed before the thread ends.
  hasher_.join();
}

qint64 VerifyingFile::writeData(const char* data, qint64 size) {
  if (size < 0) return -1;
  if (static_cast<uint64_t>(size) > limit_ - written_) {
    overran_ = true;
    setErrorString(QStringLiteral("the file is longer than the manifest states"));
    return -1;
  }
  Hash(data, static_cast<size_t>(size));
  qint64 done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd_, data + done, static_cast<size_t>(size - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      setErrorString(QString::fromLocal8Bit(::strerror(errno)));
      return -1;
    }
    done += n;
  }
  written_ += static_cast<uint64_t>(size);
  if (written_ - flushed_ >= kFlushEvery) {
    // Starts writing back what has arrived, without waiting for it.
    ::sync_file_range(fd_, static_cast<off_t>(flushed_), static_cast<off_t>(written_ - flushed_),
                      SYNC_FILE_RANGE_WRITE);
    flushed_ = written_;
  }
  return size;
}

}  // namespace torvek
