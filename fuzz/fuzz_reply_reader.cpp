// Feeds arbitrary bytes to the reply reader as if a server sent them. The first byte picks how
// the bytes are cut into receives, so that lines and bodies break at every possible place.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/http/HttpClient.h"
#include "platform/http/ReplyReader.h"

namespace {

class Source : public http::IReplySource {
 public:
  Source(const uint8_t* data, size_t size, size_t step) : data_(data), size_(size), step_(step) {}
  size_t Receive(char* buf, size_t size, bool) override {
    const size_t n = std::min({size, size_ - at_, step_});
    std::memcpy(buf, data_ + at_, n);
    at_ += n;
    return n;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t step_;
  size_t at_ = 0;
};

class Sink : public http::IReplyHandler {
 public:
  void Head(const http::ReplyHead& head) override { (void)head.Value("Set-Cookie"); }
  void Body(const char* data, size_t size) override {
    // Touch every byte so that the sanitizer sees reads past the buffer.
    for (size_t i = 0; i < size; ++i) sum_ += static_cast<unsigned char>(data[i]);
  }

 private:
  unsigned sum_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const size_t kSteps[] = {1, 2, 3, 7, 64, 1000, 16385, 1 << 20};
  const size_t step = kSteps[data[0] % (sizeof kSteps / sizeof kSteps[0])];
  Source source(data + 1, size - 1, step);
  Sink sink;
  try {
    http::ReadReply(source, sink);
  } catch (const http::HttpError&) {
  }
  return 0;
}
