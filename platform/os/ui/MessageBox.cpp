#include "platform/os/ui/MessageBox.h"

#include <QMessageBox>

#include "platform/os/ui/TaskBar.h"
#include <utility>

namespace os {
namespace {
MessageHook& Hook() {
  static MessageHook hook;
  return hook;
}

QMessageBox::Icon ToQt(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Warning:
      return QMessageBox::Warning;
    case MessageIcon::Error:
      return QMessageBox::Critical;
    case MessageIcon::Information:
      break;
  }
  return QMessageBox::Information;
}
}  // namespace

void ShowMessage(QWidget* owner, const QString& text, const QString& caption, MessageIcon icon) {
  if (Hook()) {
    Hook()(owner, text, caption, icon);
    return;
  }
  QMessageBox box(ToQt(icon), caption, text, QMessageBox::Ok, owner);
  // What a box says can be copied: an error's words to search for, an address to open by hand.
  box.setTextInteractionFlags(Qt::TextSelectableByMouse);
  // A box is part of the program's window, or of a program that has none yet: no entry of its own.
  KeepOutOfTaskBar(&box);
  box.exec();
}

void SetMessageHookForTesting(MessageHook hook) { Hook() = std::move(hook); }

}  // namespace os
