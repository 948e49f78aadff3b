// The test copy of the deal browser: the program itself, with a loopback vendor address linked in
// (see the CMakeLists) and start-up's report, then each popup's state at its first paint, appended
// to the file that ZELNAR_TEST_REPORT names.
#include <QByteArray>
#include <QFile>

#include "zelnar2/popup/ui/TfrmItem.h"
#include "zelnar2/startup/ui/Zelnar2Main.h"

int main(int argc, char** argv) {
  const QByteArray reportPath = qgetenv("ZELNAR_TEST_REPORT");
  if (!reportPath.isEmpty()) {
    auto write = [reportPath](const QString& line) {
      QFile file(QFile::decodeName(reportPath));
      if (file.open(QIODevice::Append)) file.write(line.toUtf8() + '\n');
    };
    startup::SetStartupObserver(write);
    popup::SetFirstPaintObserver([write](QWidget* w) {
      const auto* p = qobject_cast<TfrmItem*>(w);
      if (!p) return;
      write(QStringLiteral("popup: num_iid=%1 sales=%2 look=%3")
                .arg(QString::fromStdString(p->num_iid()))
                .arg(p->Sales_Num())
                .arg(p->FBuyButton->isHidden() ? QStringLiteral("soldout")
                                               : QStringLiteral("instock")));
    });
  }
  return startup::Zelnar2Main(argc, argv);
}
