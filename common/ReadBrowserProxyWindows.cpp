// The browser proxy of the current Windows user, from the registry.
#include <windows.h>

#include <vector>

#include "common/Proxy.h"

namespace common {

namespace {

struct Key {
  HKEY h = nullptr;
  ~Key() {
    if (h) RegCloseKey(h);
  }
};

}  // namespace

bool ReadBrowserProxy(bool& enabled, rtl::Text& server) {
  Key key;
  // Opened for reading and writing, and created when missing, as the browser settings are.
  if (RegCreateKeyExA(HKEY_CURRENT_USER,
                      "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", 0, nullptr,
                      0, KEY_READ | KEY_WRITE, nullptr, &key.h, nullptr) != ERROR_SUCCESS)
    return false;

  DWORD type = 0, flag = 0, size = sizeof flag;
  if (RegQueryValueExA(key.h, "ProxyEnable", nullptr, &type, reinterpret_cast<BYTE*>(&flag),
                       &size) != ERROR_SUCCESS ||
      type != REG_DWORD || size != sizeof flag)
    return false;
  enabled = flag == 1;
  server.clear();
  if (!enabled) return true;

  size = 0;
  const LONG rc = RegQueryValueExA(key.h, "ProxyServer", nullptr, &type, nullptr, &size);
  if (rc == ERROR_FILE_NOT_FOUND) return true;  // a missing text reads as empty
  if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
  std::vector<char> buf(size + 1, '\0');
  if (RegQueryValueExA(key.h, "ProxyServer", nullptr, &type, reinterpret_cast<BYTE*>(buf.data()),
                       &size) != ERROR_SUCCESS)
    return false;
  server.assign(buf.data());
  return true;
}

}  // namespace common
