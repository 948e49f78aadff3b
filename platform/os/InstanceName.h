#pragma once

#include <QString>
#include <string>

namespace os {

// Stand-in for looking up a top-level window by its class: a per-user local socket named after
// the window class, in a folder only the user can enter. Taking the name is the test itself: the
// socket appears under its name only once it listens, and at most one process can put it there,
// so two copies started at the same moment cannot both pass.
//
// The folder is $XDG_RUNTIME_DIR when that is a folder of the user's with no access for others;
// otherwise "zelnar-<uid>" in the temporary folder, made 0700 and checked to be the user's own.
// When neither can be had (another account squats every candidate), or the name cannot be taken
// for another reason, the program runs without it rather than not at all.
class InstanceName {
 public:
  // Tries to take the name of windowClass for this process.
  explicit InstanceName(const QString& windowClass);
  ~InstanceName();
  InstanceName(const InstanceName&) = delete;
  InstanceName& operator=(const InstanceName&) = delete;

  // True when a live instance of this user holds the name: this process must end, silently.
  bool AnotherRunning() const { return anotherRunning_; }
  // True while this process holds the name.
  bool Held() const { return fd_ >= 0; }
  // Gives the name up now, e.g. before handing over to a program that may take it.
  void Release();

 private:
  std::string folder_;
  std::string path_;
  int fd_ = -1;
  // The file the name is, as it was when taken: given up only while it is still that file.
  unsigned long long ino_ = 0;
  unsigned long long dev_ = 0;
  bool anotherRunning_ = false;
};

// True when another process of this user holds the name of windowClass. Never waits and never
// takes the name.
bool InstanceRunning(const QString& windowClass);

// The private folder the names live in, ending without '/'; empty when none can be had. Made if
// it is missing.
std::string InstanceFolder();

}  // namespace os
