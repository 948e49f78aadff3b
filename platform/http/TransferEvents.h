#pragma once

#include <cstdint>

namespace http {

// Which way the bytes of a transfer go. A GET sends its request without reporting it, so the
// programs only ever see receiving.
enum class WorkMode { Read, Write };

// Progress of a client's transfers, for a progress bar. While a body is read, each transfer
// raises WorkBegin with the count it expects (0 when the reply states none), Work with the
// running count of that transfer after each piece (a total from 0, never a step), and WorkEnd
// once it is over. A body with a stated length is one transfer; a chunked body is one transfer
// per chunk; a body that runs to the close is one transfer expecting 0.
class ITransferEvents {
 public:
  virtual ~ITransferEvents() = default;
  virtual void WorkBegin(WorkMode mode, int64_t expected) = 0;
  virtual void Work(WorkMode mode, int64_t count) = 0;
  virtual void WorkEnd(WorkMode mode) = 0;
};

}  // namespace http
