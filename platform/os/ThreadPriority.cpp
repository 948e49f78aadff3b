#include "platform/os/ThreadPriority.h"

#if defined(__linux__)
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace os {

void LowerThisThreadPriority() {
#if defined(__linux__)
  // On Linux a nice value belongs to a thread, named by its own id. A refusal changes nothing.
  const auto self = static_cast<id_t>(::syscall(SYS_gettid));
  (void)::setpriority(PRIO_PROCESS, self, 19);
#endif
}

}  // namespace os
