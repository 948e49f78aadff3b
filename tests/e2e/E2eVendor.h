#pragma once

#include <string>

// The address of the end-to-end tests' vendor server (ZELNAR_E2E_VENDOR_PORT, the port the test
// copies of the programs are built with) and a target on it.
inline std::string VendorUrl(const std::string& target) {
  return "http://127.0.0.1:" + std::to_string(ZELNAR_E2E_VENDOR_PORT) + target;
}
