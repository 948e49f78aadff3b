#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "updates/UpdateRecord.h"
#include "platform/rtl/Text.h"
#include "platform/xml/Document.h"
#include "torvek/Manifest.h"
#include "torvek/UpdateInterfaces.h"
#include "zelnar_settings.h"

namespace torvek {

// What a run needs to know of its program.
struct UpdateSettings {
  rtl::Text appDir;     // the program folder, ending with '/'
  rtl::Text vendorUrl;  // scheme, host and port, no trailing slash
  rtl::Text updateKey;  // the vendor's Ed25519 public key, standard base64; empty: none
  // The version this program is: without a version note in the program folder, a manifest must
  // name a later one.
  rtl::Text builtInVersion = zelnar_settings::kBuiltInVersion;
  // Called after each rename of the commit with the number made so far; the end-to-end tests
  // stop a run there. Empty in the programs.
  std::function<void(size_t)> afterRename = {};
};

// How long a run waits for a start of the deal browser that holds the program folder (finishing
// a killed run's renames, noting its version) before it gives up as if there were no manifest.
inline constexpr int kFolderLockWaitMs = 10000;

// The update run: fetch and check the signed manifest, fetch and check every listed file into
// its temporary file, and only when all of them are there put them in place, one rename each,
// through a record that a start after a kill completes; then start the new program or tell the
// user that the update failed, having changed nothing.
//
// Members that the window binds to its controls are reached through the interfaces; the
// manifest is held in XMLDoc. Errors that the run does not expect (a FILE or RUNFILE without one
// of its attributes, a temporary file that cannot be made) escape RunUpdate for the caller to
// report; the files fetched until then are removed and nothing is replaced.
class TUpdateRun {
 public:
  TUpdateRun(UpdateSettings settings, IMemoLog& memoLog, IProgressBar& progressBar,
             IHttpObj& idHttpObj, IUpdateHost& host, IProcessStarter& starter);

  // Fetches the manifest and its signature and loads the manifest into XMLDoc when the signature
  // verifies under the build's key, the body is a non-empty, well-formed document, and its
  // document element's VERSION (read like the version reply) is the release of a commit left
  // pending in the folder, or sorts after the folder's version note (without one, after the
  // built-in version). Reports nothing; false on any failure, XMLDoc then empty.
  bool LoadManifest(const rtl::Text& url);

  // Fetches source into the temporary file of target (relative to the program folder), checking
  // size and SHA-256 as the bytes arrive, and leaves it there, synced, for CommitStaged; a later
  // call for the same target takes the place of an earlier one. A target that already is a
  // regular file of that size and digest is not fetched. False when the target's path is not
  // contained or names the update's own files, a digest or size is malformed, folders cannot be
  // made or pass through a link, the temporary file's name is taken by something that is not
  // this run's to write, the transfer fails or runs past its deadline, or the bytes differ from
  // what the manifest states; no temporary file of it is left then. Raises when the temporary
  // file cannot be created.
  bool DownloadUpdateFile(const rtl::Text& source, const rtl::Text& target, const rtl::Text& sha256,
                          const rtl::Text& size);

  // Puts every staged file in place: writes the commit record (in place of a pending one), renames
  // them one after another (runFile and the deal browser last), syncs their folders and removes
  // the record. False when
  // the record could not be written (nothing renamed; the staged files stay for DiscardStaged)
  // or a rename or sync failed (the record stays, and the next start completes it).
  bool CommitStaged(const rtl::Text& runFile = kDefaultRunFile);
  // Removes every staged temporary file.
  void DiscardStaged();
  const std::vector<updates::StagedFile>& Staged() const { return staged_; }

  // The whole run. Ends with a termination request unless an error escapes.
  void RunUpdate();

  xml::Document XMLDoc;

 private:
  // Starts the program after a fully successful update, if it is a file inside the folder (a
  // missing one starts nothing and shows nothing); a start that the system refuses shows the
  // failure box.
  void StartRunFile(const rtl::Text& runFile);

  // Fetches, checks and stages every FILE of the manifest and, when all succeeded, commits them
  // with the version note; false when any failed or the commit did.
  bool ApplyManifest(rtl::Text& runFile);

  UpdateSettings settings_;
  // The manifest's VERSION, once loaded: noted in the folder with the files it brings.
  rtl::Text manifestVersion_;
  // Files fetched and checked, waiting to be renamed into place, one per target.
  std::vector<updates::StagedFile> staged_;
  // The commit record is written: it, not this run, now owns the staged files.
  bool commitRecorded_ = false;
  // A commit record that a start could not complete, found when the manifest was loaded: this
  // run's commit replaces it, and nothing else of the run may remove it.
  std::optional<updates::PendingCommit> pending_;
  IMemoLog& MemoLog;
  IProgressBar& ProgressBar1;
  IHttpObj& IdHttpObj;
  IUpdateHost& host_;
  IProcessStarter& starter_;
};

}  // namespace torvek
