// The test copy of the updater: the program itself, with a loopback vendor address linked in
// (see the CMakeLists) and the vendor key that the test made for this run, from
// ZELNAR_TEST_UPDATE_KEY. Only test copies read a key from outside the build.
#include <QByteArray>

#include "torvek/ui/TorvekMain.h"

int main(int argc, char** argv) {
  return torvek::TorvekMain(argc, argv, qgetenv("ZELNAR_TEST_UPDATE_KEY").toStdString());
}
