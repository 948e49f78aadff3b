/*
 * The command line of the release tool: picks a command, turns its arguments into values and hands
 * them to Keygen, Publish or Verify. Arguments are checked before a command runs, and wrong usage
 * returns 2, apart from the status a command itself returns. The afterWrite callback only reaches
 * publish.
 */
#include "tools/release/ReleaseTool.h"

#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tools/release/Publish.h"
#include "tools/release/ReleaseKey.h"
#include "tools/release/Verify.h"

namespace release {
namespace {

constexpr char kUsage[] =
    "usage:\n"
    "  zelnar-release keygen <private key file>\n"
    "      makes an Ed25519 key pair: the private key into a new file of its owner's alone,\n"
    "      never over an existing one; prints the public key as the build takes it\n"
    "  zelnar-release publish --key <private key file> --public-key <base64> --version <v>\n"
    "                         --from <program folder> --site <site folder> --url <http://host>\n"
    "                         [--run <program>]\n"
    "      stores every file of the program folder in the site under its SHA-256, writes and\n"
    "      signs the manifest, then switches the site's version reply, manifest and signature\n"
    "      to the new release in one rename\n"
    "  zelnar-release verify --site <site folder or http://address> --public-key <base64>\n"
    "      checks a published release as the programs see it; one line per problem\n";

// --name value pairs; false (and a line on err) for anything else.
bool Options(int argc, char** argv, int from, const std::set<std::string>& known,
             const std::set<std::string>& required, std::map<std::string, std::string>& values,
             const char* command) {
  // Steps over name and value together, so a value is taken as it stands even if it begins with
  // "--". A name given twice keeps its last value.
  for (int i = from; i < argc; i += 2) {
    const std::string name = argv[i];
    // A known name at the very end has no value: with argc 4 and i 3, i + 1 is 4 and the call is
    // refused.
    if (!known.count(name) || i + 1 >= argc) {
      std::cerr << "zelnar-release " << command << ": "
                << (known.count(name) ? name + " needs a value" : "unknown argument " + name)
                << " (see --help)\n";
      return false;
    }
    values[name] = argv[i + 1];
  }
  // Only presence is checked; an empty value passes here and is left to the command.
  for (const std::string& name : required)
    if (!values.count(name)) {
      std::cerr << "zelnar-release " << command << ": " << name << " is required (see --help)\n";
      return false;
    }
  return true;
}

int Keygen(const std::string& path) {
  try {
    const VendorKey key = VendorKey::Generate();
    // The private key is stored before the public one is printed, so a failed write never shows a
    // public key whose private half is lost.
    WriteNewPrivateFile(path, key.PrivatePem());
    std::cout << "-DZELNAR_UPDATE_KEY=" << key.PublicBase64() << "\n";
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "zelnar-release keygen: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace

int ReleaseMain(int argc, char** argv, const std::function<void(int)>& afterWrite) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "--help" || command == "-h" || command == "help") {
    std::cout << kUsage;
    return 0;
  }
  if (command == "keygen") {
    // Three means the program, the command and the path.
    if (argc != 3) {
      std::cerr << "zelnar-release keygen: give the private key's file, and nothing else\n";
      return 2;
    }
    return Keygen(argv[2]);
  }
  std::map<std::string, std::string> v;
  if (command == "publish") {
    if (!Options(argc, argv, 2,
                 {"--key", "--public-key", "--version", "--from", "--site", "--url", "--run"},
                 {"--key", "--public-key", "--version", "--from", "--site", "--url"}, v, "publish"))
      return 2;
    // The values fill PublishOptions by position, so their order must follow its fields. Without
    // --run the lookup inserts an empty string, which Publish takes as the default program.
    return Publish({v["--key"], v["--public-key"], v["--version"], v["--from"], v["--site"],
                    v["--url"], v["--run"], afterWrite},
                   std::cout, std::cerr);
  }
  if (command == "verify") {
    if (!Options(argc, argv, 2, {"--site", "--public-key"}, {"--site", "--public-key"}, v,
                 "verify"))
      return 2;
    return Verify(v["--site"], v["--public-key"], std::cout, std::cerr);
  }
  // Reached when no command matched; without arguments command is empty. The usage goes to err
  // here, but to standard output when asked for with --help.
  std::cerr << "zelnar-release: " << (command.empty() ? "no command" : "unknown command " + command)
            << "\n"
            << kUsage;
  return 2;
}

}  // namespace release
