#pragma once

namespace os {

// Marks the calling thread's remaining work as background work: whenever the program's other
// threads, or the window system serving them, want a processor, they come first (the lowest
// nice value on Linux; a thread cannot raise itself again). It still runs whenever a processor
// would otherwise idle, and never stops for good, however busy the machine. Does nothing where
// the system has no such hint.
void LowerThisThreadPriority();

}  // namespace os
