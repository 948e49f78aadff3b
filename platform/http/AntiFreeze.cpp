#include "platform/http/HttpClient.h"

namespace http {

namespace {
// Each thread has its own: an anti-freeze hands over the events of the thread that made it, and a
// request on another thread (the feed asked for ahead of the window) pumps nothing.
thread_local AntiFreeze* g_current = nullptr;
}  // namespace

AntiFreeze::AntiFreeze(IPump& pump) : pump_(pump), previous_(g_current) { g_current = this; }

AntiFreeze::~AntiFreeze() {
  // Usually the newest goes first; unlink it from wherever it sits otherwise.
  for (AntiFreeze** link = &g_current; *link; link = &(*link)->previous_) {
    if (*link == this) {
      *link = previous_;
      break;
    }
  }
}

IPump* AntiFreeze::Current() { return g_current ? &g_current->pump_ : nullptr; }

}  // namespace http
