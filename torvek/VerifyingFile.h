#pragma once

#include <QIODevice>
#include <cstdint>

#include "torvek/Sha256.h"

namespace torvek {

// A write-only device over an open file that hashes the bytes as they pass and refuses any byte
// beyond the size the manifest states, so a download is checked without reading the file again
// and an endless reply cannot fill the disk.
class VerifyingFile : public QIODevice {
 public:
  VerifyingFile(int fd, uint64_t limit);

  bool isSequential() const override { return true; }
  uint64_t written() const { return written_; }
  // True when the reply brought more bytes than the limit.
  bool overran() const { return overran_; }
  rtl::Text FinalHex() { return hash_.FinalHex(); }

 protected:
  qint64 readData(char*, qint64) override { return -1; }
  qint64 writeData(const char* data, qint64 size) override;

 private:
  int fd_;
  uint64_t limit_;
  uint64_t written_ = 0;
  bool overran_ = false;
  Sha256 hash_;
};

}  // namespace torvek
