#pragma once

#include <chrono>
#include <cstdint>

#include "platform/http/HttpErrors.h"

// Every bound that keeps a broken or hostile server from freezing the programs or filling memory
// or disk: the HTTP exchanges' figures, and the caps each kind of reply asks for.
namespace http {

// While a connection is being set up, the pump runs after every slice of this length.
constexpr int kConnectSliceMs = 125;
// With an AntiFreeze, a connection attempt is given up after this long.
constexpr int kConnectTimeoutMs = 120000;
// While a reply is awaited, the pump runs after every slice of this length without data.
constexpr int kIdleSliceMs = 250;
// While a reply's bytes flow, the pump runs at least this often, so a download never stops the
// window from painting or answering: a question that comes just after a pump (a screen reader's,
// the window manager's ping) still has its answer within 300 ms, wherever the data pauses.
constexpr int kFlowingPumpMs = 125;
// A reply that sends no byte for this long fails, so that a silent server cannot block the
// program for ever.
constexpr int kReplyIdleTimeoutMs = 60000;
// A reply's head must be complete this long after the request went out: a server that sends one
// byte now and then never ends it otherwise.
constexpr int kReplyHeadTimeoutMs = 60000;
// A reply read into a text must be complete this long after the request went out.
constexpr int kTextReplyTimeoutMs = 120000;
// A reply read into a file fails when fewer than kMinRateBytes arrive in any window of
// kRateWindowMs once its head is in (the slow-transfer bound of common command-line clients).
constexpr int64_t kMinRateBytes = 30 * 1024;
constexpr int kRateWindowMs = 30000;
// The body of a failed reply is read into the error with this read time-out.
constexpr int kErrorBodyTimeoutMs = 2000;
// Longest status or header line of a reply, line end not counted.
constexpr size_t kMaxReplyLine = 16384;

// What each exchange of the programs may take. Only 7 bytes of the version matter; the sold count
// is one integer; the feed holds a few hundred deals of about 1 KiB each; a deal picture is a JPEG
// of 250 x 250 or 310 x 310 pixels, some tens of KiB.
constexpr int64_t kMaxVersionBytes = 4 * 1024;
constexpr int64_t kMaxSoldCountBytes = 4 * 1024;
constexpr int64_t kMaxFeedBytes = 32 * 1024 * 1024;
constexpr int64_t kMaxPictureBytes = 16 * 1024 * 1024;
// The update manifest lists a handful of files and its signature is 88 characters; a few MiB
// leave room for any real manifest. Update files are bounded by the SIZE their manifest states.
constexpr int64_t kMaxManifestBytes = 4 * 1024 * 1024;
// The tile pictures fetched while the main window is created share this much time, so that the
// window appears within about a minute and a half whatever the feed holds.
constexpr int kStartPicturesBudgetMs = 75000;

// The bounds a client works with. Every program keeps the defaults apart from the body cap, which
// each exchange sets; tests shorten them.
struct Limits {
  using Deadline = std::chrono::steady_clock::time_point;

  int connectTimeoutMs = kConnectTimeoutMs;
  int replyIdleTimeoutMs = kReplyIdleTimeoutMs;
  int errorBodyTimeoutMs = kErrorBodyTimeoutMs;
  int replyHeadTimeoutMs = kReplyHeadTimeoutMs;
  int textReplyTimeoutMs = kTextReplyTimeoutMs;
  int64_t minRateBytes = kMinRateBytes;
  int rateWindowMs = kRateWindowMs;
  // Largest body of a successful reply; 0 for no cap. A longer body fails the request.
  int64_t maxBodyBytes = 0;
  // A moment by which the whole request must be over, whatever the other bounds allow.
  Deadline deadline = Deadline::max();
  // A moment by which the server must have answered: connected and the reply's head in. The body
  // then takes as long as the other bounds allow.
  Deadline answerBy = Deadline::max();
};

}  // namespace http
