#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <functional>

// What the end-to-end tests need to watch real programs on a real display.
namespace testsupport {

// How long a program under test may take to show or do what a test waits for.
constexpr int kWaitMs = 60000;

// Waits until the condition holds, handling this process's events meanwhile; false after ms.
bool WaitFor(const std::function<bool()>& condition, int ms = kWaitMs);

// Runs a tool to its end; its trimmed standard output, or nothing when it failed.
QString RunTool(const QString& program, const QStringList& args);

// Asks a program to end, then kills it when it has not ended within 5 s.
void StopProgram(QProcess& p);

// Runs xdotool with the arguments, like RunTool.
QString Xdotool(const QStringList& args);

// Whether a window asks task bars and pagers to leave it out (_NET_WM_STATE_SKIP_TASKBAR).
bool SkipsTaskBar(const QString& window);

}  // namespace testsupport
