#pragma once

#include <QString>

class QAccessibleInterface;
class QWidget;

// Telling a screen reader something at once, without moving the focus: each window that speaks
// has a notice, an object of the notification role with nothing on screen, which the window's
// accessible object lists among its children. Announcing sets the notice's text and says that it
// shows, which readers speak (the toolkit has no announcement event of its own).
namespace notice {

// Says text through window's notice; nothing without a reader.
void Announce(QWidget* window, const QString& text);

// The window's notice, made when first asked for and kept as long as the window; for the
// window's accessible object to list.
QAccessibleInterface* NoticeOf(QWidget* window);

// The text of the window's last announcement.
QString LastNotice(const QWidget* window);

}  // namespace notice
