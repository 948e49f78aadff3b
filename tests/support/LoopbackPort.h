#pragma once

// Small socket helpers shared by the loopback launchers of the tests.

namespace testsupport {

// A TCP port on 127.0.0.1 that nothing listens on at the moment of the call.
int FreeLoopbackPort();
// True when something accepts connections on 127.0.0.1:port.
bool LoopbackPortOpen(int port);

}  // namespace testsupport
