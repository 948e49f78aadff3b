#pragma once

#include "platform/rtl/Text.h"
#include "platform/xml/Document.h"
#include "torvek/UpdateInterfaces.h"
#include "zelnar_settings.h"

namespace torvek {

// Where the manifest lives on the vendor's web server.
inline constexpr char kManifestPath[] = "/software/zelnar_torvek.xml";
// Appended to the manifest's address: where its signature lives.
inline constexpr char kSignatureSuffix[] = ".sig";
// The program started after an update when the manifest names none.
inline constexpr char kDefaultRunFile[] = "Zelnar2";

// What a run needs to know of its program.
struct UpdateSettings {
  rtl::Text appDir;     // the program folder, ending with '/'
  rtl::Text vendorUrl;  // scheme, host and port, no trailing slash
  rtl::Text updateKey;  // the vendor's Ed25519 public key, standard base64; empty: none
  // The version this program is: a manifest must name a later one.
  rtl::Text builtInVersion = zelnar_settings::kBuiltInVersion;
};

// The update run: fetch and check the signed manifest, replace each listed file through its
// temporary file, then start the new program or tell the user that the update failed.
//
// Members that the window binds to its controls are reached through the interfaces; the
// manifest is held in XMLDoc. Errors that the run does not expect (a FILE or RUNFILE without one
// of its attributes, a temporary file that cannot be made) escape RunUpdate for the caller to
// report.
class TUpdateRun {
 public:
  TUpdateRun(UpdateSettings settings, IMemoLog& memoLog, IProgressBar& progressBar,
             IHttpObj& idHttpObj, IUpdateHost& host, IProcessStarter& starter);

  // Fetches the manifest and its signature and loads the manifest into XMLDoc when the signature
  // verifies under the build's key, the body is a non-empty, well-formed document, and its
  // document element's VERSION sorts after the built-in version (read like the version reply).
  // Reports nothing; false on any failure, XMLDoc then empty.
  bool LoadManifest(const rtl::Text& url);

  // Downloads source into the temporary file of target (relative to the program folder),
  // checking size and SHA-256 as the bytes arrive, then puts it in place by an atomic rename that
  // keeps the target's permission bits. False when the target's path is not contained, a digest
  // or size is malformed, folders cannot be made or pass through a link, the temporary file's
  // name is taken by something that is not this run's to write, the transfer fails or runs past
  // its deadline, the bytes differ from what the manifest states, or the rename fails. Raises
  // when the temporary file cannot be created.
  bool DownloadUpdateFile(const rtl::Text& source, const rtl::Text& target, const rtl::Text& sha256,
                          const rtl::Text& size);

  // The whole run. Ends with a termination request unless an error escapes.
  void RunUpdate();

  xml::Document XMLDoc;

 private:
  // Starts the program after a fully successful update, if it is a file inside the folder (a
  // missing one starts nothing and shows nothing); a start that the system refuses shows the
  // failure box.
  void StartRunFile(const rtl::Text& runFile);

  UpdateSettings settings_;
  IMemoLog& MemoLog;
  IProgressBar& ProgressBar1;
  IHttpObj& IdHttpObj;
  IUpdateHost& host_;
  IProcessStarter& starter_;
};

}  // namespace torvek
