#pragma once

#include <functional>
#include <iosfwd>
#include <string>

namespace release {

struct PublishOptions {
  std::string keyFile;    // the vendor's private key, PKCS#8 PEM, its owner's alone
  std::string publicKey;  // the key the shipped updater holds, standard base64
  std::string version;    // at most 7 bytes of [0-9A-Za-z._-], after the site's current release
  std::string from;       // the built program folder
  std::string site;       // the folder the web server serves
  std::string url;        // the site's base address, http://host[:port]
  std::string runFile;    // the program the updater starts afterwards; empty: the deal browser
  // Called after each write that is on the disk, with their number so far (tests stop there).
  std::function<void(int)> afterWrite;
};

// Lays out the release in the site as Site.h describes, then switches the site to it. Every
// refusal comes before the first write; a run stopped at any moment leaves the site serving the
// previous release or the new one, whole, and a second run completes it. Prints what it
// published to out, a refusal as one line to err. Returns the exit status.
int Publish(const PublishOptions& options, std::ostream& out, std::ostream& err);

}  // namespace release
