#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace os {

enum class MessageIcon { Information, Warning, Error };

// A modal message box with a single OK button; returns when the user has closed it. A null owner
// gives a box of its own, not tied to any window of the program.
void ShowMessage(QWidget* owner, const QString& text, const QString& caption, MessageIcon icon);

// Tests answer message boxes instead of a person: while a hook is set, ShowMessage hands the box
// to it and shows nothing. An empty hook restores the real boxes.
using MessageHook =
    std::function<void(QWidget* owner, const QString& text, const QString& caption, MessageIcon)>;
void SetMessageHookForTesting(MessageHook hook);

}  // namespace os
