// The test copy of the updater: the program itself, with a loopback vendor address linked in
// (see the CMakeLists) and the vendor key that the test made for this run, from
// ZELNAR_TEST_UPDATE_KEY. Only test copies read a key from outside the build. With
// ZELNAR_TEST_STOP_AFTER_RENAMES=N it stops for good after the N-th rename of its commit, once it
// has appended "renamed N" to the file that ZELNAR_TEST_REPORT names, for a test to kill it there.
#include <QByteArray>
#include <QFile>
#include <chrono>
#include <thread>

#include "torvek/ui/TorvekMain.h"

int main(int argc, char** argv) {
  const QByteArray stopAfter = qgetenv("ZELNAR_TEST_STOP_AFTER_RENAMES");
  std::function<void(size_t)> afterRename;
  if (!stopAfter.isEmpty()) {
    const size_t n = stopAfter.toULongLong();
    const QByteArray report = qgetenv("ZELNAR_TEST_REPORT");
    afterRename = [n, report](size_t renamed) {
      if (renamed != n) return;
      QFile file(QFile::decodeName(report));
      if (file.open(QIODevice::Append))
        file.write("renamed " + QByteArray::number(qulonglong(n)) + "\n");
      file.close();
      for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    };
  }
  return torvek::TorvekMain(argc, argv, qgetenv("ZELNAR_TEST_UPDATE_KEY").toStdString(),
                            std::move(afterRename));
}
