#include "torvek/VerifyingFile.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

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

VerifyingFile::~VerifyingFile() { StopHashing(); }

rtl::Text VerifyingFile::FinalHex() {
  StopHashing();
  return hash_.FinalHex();
}

void VerifyingFile::Hash(const char* data, size_t size) {
  if (!hasher_.joinable()) {
    hash_.Update(data, size);
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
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
    hash_.Update(block.data(), block.size());
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      queuedBytes_ -= block.size();
    }
    drained_.notify_one();
  }
}

void VerifyingFile::StopHashing() {
  if (!hasher_.joinable()) return;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
  }
  queued_.notify_one();
  // Everything queued is hashed before the thread ends.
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
