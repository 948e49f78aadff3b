#include "tests/support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <stdexcept>

namespace testsupport {

TempDir::TempDir() {
  if (!dir_.isValid()) throw std::runtime_error("cannot create a temporary folder");
}

std::string TempDir::path() const { return dir_.path().toStdString() + "/"; }

std::string TempDir::file(const std::string& rel) const {
  const std::string full = path() + rel;
  QDir().mkpath(QFileInfo(QString::fromStdString(full)).absolutePath());
  return full;
}

std::string TempDir::write(const std::string& rel, const QByteArray& bytes) const {
  const std::string full = file(rel);
  QFile f(QString::fromStdString(full));
  if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
    throw std::runtime_error("cannot write " + full);
  return full;
}

QByteArray ReadAll(const std::string& path) {
  QFile f(QString::fromStdString(path));
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

bool Exists(const std::string& path) { return QFileInfo::exists(QString::fromStdString(path)); }

}  // namespace testsupport
