#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/rtl/Text.h"

namespace http {

// Where reply bytes come from. Receive returns how many bytes it placed in buf (at least one), or
// 0 when the peer closed the connection. Errors raise HttpError. With scratch set, the caller is
// reading the body of a failed reply: a wait longer than the scratch time-out ends that body and
// also returns 0.
class IReplySource {
 public:
  virtual ~IReplySource() = default;
  virtual size_t Receive(char* buf, size_t size, bool scratch) = 0;
  // The final head has been read; the body follows (bounds of the head end here).
  virtual void HeadComplete() {}
};

using Header = std::pair<rtl::Text, rtl::Text>;

// The head of a final reply, as far as it was read.
struct ReplyHead {
  rtl::Text statusLine;
  int status = -1;
  std::vector<Header> headers;

  // The value of the first header of that name (compared without regard to case); empty if none.
  rtl::Text Value(const rtl::Text& name) const;
  bool Has(const rtl::Text& name) const;
};

// Receives a reply's head once it is read (also for a reply that then fails, so that its cookies
// can be kept) and the body of a successful reply, piece by piece.
class IReplyHandler {
 public:
  virtual ~IReplyHandler() = default;
  virtual void Head(const ReplyHead& head) = 0;
  virtual void Body(const char* data, size_t size) = 0;
  // A successful body arrives in transfers: the whole body when its length is stated (expected is
  // that length), each chunk of a chunked body (the chunk's size), or the whole body up to the
  // close (expected 0). Body calls of a transfer come between its begin and its end.
  virtual void BeginTransfer(int64_t /*expected*/) {}
  virtual void EndTransfer() {}
};

// How a successful reply ended.
struct ReplyEnd {
  // False when the server closed the connection before the body's stated length or its last chunk
  // had come: the reply still succeeds, with the body cut short, and the caller decides whether a
  // part will do.
  bool bodyWhole = true;
  // The connection may carry another request.
  bool reusable = false;
};

// Reads one reply from source: interim 100 replies skipped, redirects and statuses outside
// 200..299 raised as HttpError (their bodies read into the error, not the handler), the body of a
// success handed over as it arrives through a fixed buffer.
ReplyEnd ReadReply(IReplySource& source, IReplyHandler& handler);

}  // namespace http
