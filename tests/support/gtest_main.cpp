#include <QCoreApplication>
#include <gtest/gtest.h>

// Logic tests get a core application so that Qt's event loop, timers and QLocale::system() work
// the same way as in the programs; no display is needed.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
