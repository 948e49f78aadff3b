#include "platform/os/ui/ToolkitTexts.h"

#include <QCoreApplication>
#include <QTranslator>

// The resource's initializer lives in the global namespace.
static void InitToolkitTextsResource() { Q_INIT_RESOURCE(toolkit_texts); }

namespace os {

void LoadToolkitTexts(QCoreApplication& app) {
  InitToolkitTextsResource();
  // Owned by the application; stored uncompressed, so it is read where the program maps it.
  auto* translator = new QTranslator(&app);
  if (translator->load(QStringLiteral(":/toolkit/qtbase_zh_CN.qm")))
    app.installTranslator(translator);
  else
    delete translator;
}

}  // namespace os
