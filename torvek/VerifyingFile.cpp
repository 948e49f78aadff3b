#include "torvek/VerifyingFile.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

namespace torvek {

VerifyingFile::VerifyingFile(int fd, uint64_t limit) : fd_(fd), limit_(limit) {
  open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

qint64 VerifyingFile::writeData(const char* data, qint64 size) {
  if (size < 0) return -1;
  if (static_cast<uint64_t>(size) > limit_ - written_) {
    overran_ = true;
    setErrorString(QStringLiteral("the file is longer than the manifest states"));
    return -1;
  }
  hash_.Update(data, static_cast<size_t>(size));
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
  return size;
}

}  // namespace torvek
