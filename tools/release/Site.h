#pragma once

#include <string>

#include "updates/Version.h"
#include "torvek/Manifest.h"

namespace release {

// How a site folder holds its releases. The three texts the programs ask for at fixed addresses
// are links through software/current, itself a link to the release's own folder, so that one
// rename of software/current switches all three at once:
//
//   software/zelnar_version.php    -> current/zelnar_version.php
//   software/zelnar_torvek.xml     -> current/zelnar_torvek.xml
//   software/zelnar_torvek.xml.sig -> current/zelnar_torvek.xml.sig
//   software/current               -> releases/<version>
//   software/releases/<version>/   the version reply, the manifest, its signature
//   software/files/<sha-256>       every file of every release, named by its content
//
// A stored file's name never changes meaning, so a web server or CDN may keep it for ever; the
// three texts must be fetched fresh.
inline constexpr char kSoftwareFolder[] = "software";
inline constexpr char kCurrentLink[] = "current";
inline constexpr char kReleasesFolder[] = "releases";
inline constexpr char kFilesFolder[] = "files";

// The three texts' names: the last part of each path the programs ask for.
inline std::string LastPart(const std::string& path) { return path.substr(path.rfind('/') + 1); }
inline std::string VersionReplyName() { return LastPart(updates::kVersionPath); }
inline std::string ManifestName() { return LastPart(torvek::kManifestPath); }
inline std::string SignatureName() { return ManifestName() + torvek::kSignatureSuffix; }

}  // namespace release
