#pragma once

#include <atomic>

#include "platform/http/HttpClient.h"
#include "platform/http/ReplyReader.h"
#include "platform/rtl/Text.h"

namespace http {

// Ends a client's waits from another thread: once raised, every wait of the connection it is given
// to, and every later attempt, fails at once with HttpCancelled. Raising it is the only thing
// another thread may do; it wakes a wait through a descriptor that each poll also watches.
class CancelSignal {
 public:
  CancelSignal();
  ~CancelSignal();
  CancelSignal(const CancelSignal&) = delete;
  CancelSignal& operator=(const CancelSignal&) = delete;
  void Raise();
  bool raised() const { return raised_.load(); }
  // Readable once raised; -1 when the system gave no descriptor (waits then notice the raise at
  // their next slice).
  int fd() const { return fd_; }
  // Raises HttpCancelled once raised.
  void Check() const;

 private:
  std::atomic<bool> raised_{false};
  int fd_;
};

// One TCP connection of a client, with the waits of a blocking request: the pump of the current
// AntiFreeze runs while the connection is set up, after idle slices while a reply is awaited, and
// at least every kFlowingPumpMs while the reply's bytes flow; never during the name lookup or
// while sending.
class Connection : public IReplySource {
 public:
  Connection() = default;
  ~Connection() override;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Resolves host and connects to the first of its addresses that answers. Raises HttpError.
  void Open(const rtl::Text& host, int port, const Limits& limits);
  // The signal that ends this connection's waits; null (the default) for none.
  void SetCancel(const CancelSignal* cancel) { cancel_ = cancel; }
  bool IsOpen() const { return fd_ >= 0; }
  // False when the peer has closed the connection or sent bytes nobody asked for.
  bool StillUsable() const;
  // The bounds of the next request: its reply head, and either the whole reply (a text) or its
  // rate (a file), as limits give them.
  void SetBounds(const Limits& limits, bool wholeReply);
  // Sends a request; counting of what the peer answers, and its clocks, start again.
  void Send(const rtl::Text& bytes);
  size_t Receive(char* buf, size_t size, bool scratch) override;
  void HeadComplete() override;
  void Close();
  // Bytes received since the last Send.
  size_t received() const { return received_; }
  // True once the peer closed or reset the connection.
  bool peerGone() const { return peerGone_; }

 private:
  [[noreturn]] void Fail(int err);
  // Raises HttpTimeout when a bound of the running request has passed.
  void CheckBounds(size_t arrived);
  // Runs the current AntiFreeze's pump when it last ran kFlowingPumpMs ago or more.
  void PumpIfDue();
  // How long a wait for data may take before the pump is due again: kIdleSliceMs from the last
  // pump with an AntiFreeze (at least 1 ms), a whole slice without one.
  int IdleSliceMs() const;

  int fd_ = -1;
  const CancelSignal* cancel_ = nullptr;
  size_t received_ = 0;
  bool peerGone_ = false;
  Limits limits_;
  bool wholeReply_ = false;
  bool headDone_ = false;
  Limits::Deadline headDeadline_ = Limits::Deadline::max();
  Limits::Deadline replyDeadline_ = Limits::Deadline::max();
  Limits::Deadline windowStart_{};
  Limits::Deadline lastPump_{};
  int64_t windowBytes_ = 0;
};

}  // namespace http
