#pragma once

#include <iosfwd>
#include <string>

namespace release {

// Checks a published release as the programs see it, from a site folder or over HTTP: the version
// reply is at most 7 bytes and the manifest's version; the signature verifies under publicKey;
// every FILE's address answers with exactly its SIZE and SHA-256, and every TARGETFILE is one the
// updater writes. One line per problem on out; the exit status is 0 when there is none.
int Verify(const std::string& site, const std::string& publicKey, std::ostream& out,
           std::ostream& err);

}  // namespace release
