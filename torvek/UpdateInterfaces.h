#pragma once

#include <QIODevice>
#include <cstdint>

#include "platform/rtl/Text.h"

namespace torvek {

// The window's log, as the run writes it: whole lines of GBK text.
class IMemoLog {
 public:
  virtual ~IMemoLog() = default;
  virtual void Add(const rtl::Text& line) = 0;
  // Adds text to the end of the line that is last now; the line count stays.
  virtual void AppendToLast(const rtl::Text& text) = 0;
};

// The window's progress bar. The run only resets it; the client's transfer events drive it.
class IProgressBar {
 public:
  virtual ~IProgressBar() = default;
  virtual void SetPosition(int64_t position) = 0;
};

// The members of the HTTP client that the run uses. Failures raise.
class IHttpObj {
 public:
  virtual ~IHttpObj() = default;
  // Takes the proxy of the user's web browser for this and every later request.
  virtual void SetHttpProxy() = 0;
  virtual rtl::Text Get(const rtl::Text& url) = 0;
  // Into out; the transfer of expectedBytes must be over by a deadline worked out from that size
  // at the minimum rate, plus the time a reply's head may take.
  virtual void Get(const rtl::Text& url, QIODevice& out, uint64_t expectedBytes) = 0;
  virtual void Disconnect() = 0;
  virtual void SetRangeStart(int64_t start) = 0;
};

// What the run asks of the program around it.
class IUpdateHost {
 public:
  virtual ~IUpdateHost() = default;
  // Asks the program to end once the running handler has returned; the caller goes on.
  virtual void RequestTermination() = 0;
  // The box that tells the user the update failed; returns once it has been dismissed.
  virtual void ShowFailureBox() = 0;
};

// Starts a program by its full path, with no arguments, without waiting for it. False when it
// could not be started.
class IProcessStarter {
 public:
  virtual ~IProcessStarter() = default;
  virtual bool Start(const rtl::Text& path) = 0;
};

}  // namespace torvek
