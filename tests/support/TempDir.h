#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <string>

namespace testsupport {

// A real folder on disk, removed with everything in it when the test ends.
class TempDir {
 public:
  TempDir();
  // The folder's path with a trailing '/'.
  std::string path() const;
  // path() + rel, with the parent folders of rel created.
  std::string file(const std::string& rel) const;
  // Writes bytes to path() + rel (parents created) and returns the full path.
  std::string write(const std::string& rel, const QByteArray& bytes) const;

 private:
  QTemporaryDir dir_;
};

// Reads a whole file; an empty array when it is missing.
QByteArray ReadAll(const std::string& path);
bool Exists(const std::string& path);

}  // namespace testsupport
