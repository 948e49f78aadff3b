#pragma once

#include <QObject>
#include <QString>

namespace os {

// Stand-in for looking up a top-level window by its class: a per-user local socket named after
// the window class. True when another instance is listening under that class.
bool InstanceRunning(const QString& windowClass);

// Makes this process visible to InstanceRunning under windowClass for as long as owner lives.
// The main window calls it at the end of its construction.
void RegisterInstance(const QString& windowClass, QObject* owner);

}  // namespace os
