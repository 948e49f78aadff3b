// The test copy of the deal browser: the program itself, with a loopback vendor address linked in
// (see the CMakeLists) and start-up's report appended to the file that ZELNAR_TEST_REPORT names.
#include <QByteArray>
#include <QFile>

#include "zelnar2/startup/ui/Zelnar2Main.h"

int main(int argc, char** argv) {
  const QByteArray reportPath = qgetenv("ZELNAR_TEST_REPORT");
  if (!reportPath.isEmpty()) {
    startup::SetStartupObserver([reportPath](const QString& line) {
      QFile file(QFile::decodeName(reportPath));
      if (file.open(QIODevice::Append)) file.write(line.toUtf8() + '\n');
    });
  }
  return startup::Zelnar2Main(argc, argv);
}
