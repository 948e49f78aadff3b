#pragma once

#include <ctime>
#include <exception>
#include <functional>
#include <optional>
#include <vector>

#include "platform/rtl/Text.h"
#include "zelnar2/feed/ParseItems.h"

// The last deal feed that arrived whole, kept in the program folder (updates::kKeptFeedName) so
// that a start that cannot reach the vendor still shows deals, marked as old.
namespace feed {

// How long a start with a kept feed waits for the vendor to answer, the version request and the
// feed's together, and how long a click then waits for a sold count, before going on without.
inline constexpr int kOfflineWaitMs = 3000;

// Keeps text, a feed that arrived and parsed whole, in appDir: written to a temporary file,
// synced, renamed over the copy, the folder synced, so that a kill or a power cut at any moment
// leaves the previous copy or this one whole. afterStaged, when given, runs once the temporary
// file is written (tests stop there). False when it could not be kept.
bool KeepFeed(const rtl::Text& appDir, const rtl::Text& text,
              const std::function<void()>& afterStaged = {});

struct TKeptFeed {
  rtl::Text text;
  std::time_t fetched = 0;  // when it was kept: the file's modification time
};
// Whether appDir holds a copy worth reading: a plain file, not empty, within the feed's cap.
bool HasKeptFeed(const rtl::Text& appDir);
// The kept copy; nothing when there is none or it is not a plain file of the program's (a link,
// a folder, a device), over the feed's cap or unreadable.
std::optional<TKeptFeed> ReadKeptFeed(const rtl::Text& appDir);

// The kept copy's deals as read from it, and when it was kept.
struct TKeptDeals {
  TFeedDeals deals;
  std::time_t fetched = 0;
};
// The kept copy read and its deals read from it; nothing when there is no copy or its text does
// not parse.
std::optional<TKeptDeals> ReadKeptDeals(const rtl::Text& appDir);

// The status bar's words after a start or a refresh that could not reach the vendor, with the
// time of the kept copy shown, if one is: a fixed form, whatever the user's locale.
rtl::Text OfflineNote(std::optional<std::time_t> shownFrom);

// The status bar's words while a refresh asks for the feed.
rtl::Text RefreshingNote();
// Why a refresh failed, in a few words, from what its request raised: no answer, an error of the
// server's (with its status), or a reply that is no feed.
rtl::Text RefreshFailedNote(const std::exception_ptr& error);

// How long the program waits before it asks again after a start, or a refresh, that could not
// reach the vendor: 15 s, 30 s, 1 min, then every 5 min. stepsMs, when not empty, replaces the
// schedule (its last step repeats).
int RetryDelayMs(int attempt, const std::vector<int>& stepsMs = {});

}  // namespace feed
