/*
 * Describes the deal popup to screen readers. Factory chooses the interface for a widget: one kind
 * for the popup itself, another for the pictures and labels directly on it. The popup's interface
 * presents its spoken texts first and its shown buttons after them. The spoken texts are virtual
 * children, made on first request and kept by id, while the buttons are looked up afresh on each
 * call.
 */
#include "zelnar2/popup/ui/PopupAccessible.h"

#include <QAccessibleWidget>
#include <QPointer>
#include <QWindow>
#include <array>

#include "platform/os/ui/ErrorReport.h"
#include "platform/rtl/Text.h"
#include "zelnar2/widgets/ui/LeafAccessible.h"
#include "zelnar2/widgets/ui/TDxImage.h"
#include "zelnar2/popup/ui/TPopupLabel.h"
#include "zelnar2/popup/ui/TfrmItem.h"

namespace popupaccess {
namespace {

// One thing the popup shows, read as one text with its meaning.
class TSpokenAccessible : public TLeafAccessible {
 public:
  TSpokenAccessible(TfrmItem* popup, TfrmItem::TSpoken which) : popup_(popup), which_(which) {}

  // A reader may still hold this interface after the popup is gone. The guarded pointer is then
  // null, and the methods here answer with empty values instead of touching the popup.
  bool isValid() const override { return !popup_.isNull(); }
  QWindow* window() const override { return popup_ ? popup_->windowHandle() : nullptr; }
  QAccessibleInterface* parent() const override {
    return popup_ ? QAccessible::queryAccessibleInterface(popup_) : nullptr;
  }
  QString text(QAccessible::Text t) const override {
    // Only the name is answered; other kinds of text come back empty.
    return popup_ && t == QAccessible::Name ? popup_->SpokenText(which_) : QString();
  }
  QRect rect() const override { return popup_ ? popup_->SpokenRect(which_) : QRect(); }
  QAccessible::Role role() const override { return QAccessible::StaticText; }
  QAccessible::State state() const override {
    QAccessible::State s;
    s.readOnly = true;
    s.invisible = !popup_ || !popup_->isVisible();
    return s;
  }

 private:
  QPointer<TfrmItem> popup_;
  TfrmItem::TSpoken which_;
};

// The popup: its texts, then its buttons.
class TPopupAccessible : public QAccessibleWidget {
 public:
  explicit TPopupAccessible(TfrmItem* popup) : QAccessibleWidget(popup, QAccessible::Dialog) {}
  // Interfaces registered by hand stay in the toolkit's cache until they are deleted by id. Ids
  // still zero belong to texts that were never requested.
  ~TPopupAccessible() override {
    for (QAccessible::Id id : spoken_)
      if (id) QAccessible::deleteAccessibleInterface(id);
  }

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) return rtl::FromGbk(Popup()->Title());
    if (t == QAccessible::Description) return Popup()->FactsText();
    return QAccessibleWidget::text(t);
  }
  // The count follows the buttons shown at this moment, so a button's index can change when
  // another one is shown or hidden.
  int childCount() const override {
    return TfrmItem::kSpokenCount + static_cast<int>(Popup()->ShownButtons().size());
  }
  QAccessibleInterface* child(int index) const override {
    if (index < 0) return nullptr;
    if (index < TfrmItem::kSpokenCount) {
      QAccessible::Id& id = spoken_[static_cast<size_t>(index)];
      // Registered once, so that later calls return the same object for the same text and
      // indexOfChild can recognise it by pointer.
      if (!id)
        id = QAccessible::registerAccessibleInterface(
            new TSpokenAccessible(Popup(), static_cast<TfrmItem::TSpoken>(index)));
      return QAccessible::accessibleInterface(id);
    }
    const QList<QWidget*> buttons = Popup()->ShownButtons();
    // The first index after the spoken texts becomes button 0; an index past the last button gives
    // null.
    const qsizetype at = index - TfrmItem::kSpokenCount;
    return at < buttons.size() ? QAccessible::queryAccessibleInterface(buttons[at]) : nullptr;
  }
  // The reverse of child(), and it must keep the same order. It creates nothing: a spoken text
  // without an id has never been handed out, so it cannot be the one asked about.
  int indexOfChild(const QAccessibleInterface* child) const override {
    if (!child) return -1;
    for (int i = 0; i < TfrmItem::kSpokenCount; ++i)
      if (spoken_[static_cast<size_t>(i)] &&
          QAccessible::accessibleInterface(spoken_[static_cast<size_t>(i)]) == child)
        return i;
    const qsizetype at = Popup()->ShownButtons().indexOf(qobject_cast<QWidget*>(child->object()));
    return at < 0 ? -1 : TfrmItem::kSpokenCount + static_cast<int>(at);
  }
  // Focus on a widget that is not among the shown buttons is reported as none, since child() would
  // not list that widget either.
  QAccessibleInterface* focusChild() const override {
    QWidget* focused = Popup()->focusWidget();
    return focused && Popup()->ShownButtons().contains(focused)
               ? QAccessible::queryAccessibleInterface(focused)
               : nullptr;
  }

 private:
  // The cast holds because the constructor accepts nothing but a TfrmItem.
  TfrmItem* Popup() const { return static_cast<TfrmItem*>(widget()); }
  // Zero means not registered yet. Mutable because child() is const but fills it in.
  mutable std::array<QAccessible::Id, TfrmItem::kSpokenCount> spoken_{};
};

// A picture or a text of the popup: a button when it acts on a click and has a name (a name may
// come after the toolkit first asked), else a picture or a text.
class TControlAccessible : public QAccessibleWidget {
 public:
  explicit TControlAccessible(QWidget* w) : QAccessibleWidget(w) {}
  // Worked out on each call, never stored, so role, actions and focusable state change together as
  // soon as a handler or a name is set.
  bool IsButton() const {
    auto* image = qobject_cast<TDxImage*>(widget());
    auto* label = qobject_cast<TPopupLabel*>(widget());
    const bool clickable = (image && image->OnClick) || (label && label->OnClick);
    return clickable && !widget()->accessibleName().isEmpty();
  }
  QAccessible::Role role() const override {
    if (IsButton()) return QAccessible::Button;
    return qobject_cast<TPopupLabel*>(widget()) ? QAccessible::StaticText : QAccessible::Graphic;
  }
  // A label without an accessible name is read by its own caption. When no buttons are shown,
  // value(0) is null and no control carries the facts.
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
      if (auto* label = qobject_cast<TPopupLabel*>(widget())) return label->text();
    // The button that has the focus as the popup opens carries what the popup shows: a reader
    // speaks the focused control's description with it, and again when asked where it is.
    if (t == QAccessible::Description && IsButton())
      if (auto* popup = qobject_cast<TfrmItem*>(widget()->parentWidget());
          popup && popup->ShownButtons().value(0) == widget())
        return popup->FactsText();
    return QAccessibleWidget::text(t);
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    // Replaces the value the base class derived, so a plain picture or text is not offered as a
    // focus target.
    s.focusable = IsButton();
    return s;
  }
  QStringList actionNames() const override {
    return IsButton() ? QStringList{pressAction(), setFocusAction()} : QStringList();
  }
  // Focus moves at once, while a press is queued. Names other than these two do nothing.
  void doAction(const QString& name) override {
    if (!IsButton()) return;
    if (name == setFocusAction()) widget()->setFocus(Qt::OtherFocusReason);
    if (name != pressAction()) return;
    // After the reader's call has returned: a press may close the popup.
    QMetaObject::invokeMethod(
        widget(),
        [w = QPointer<QWidget>(widget())] {
          // The control may be destroyed or lose its handler before the queued call runs. Hence
          // the guarded pointer, which casts to null once the widget is gone, and the second look
          // at OnClick.
          os::Guarded([&] {
            if (auto* image = qobject_cast<TDxImage*>(w); image && image->OnClick)
              image->OnClick(image);
            else if (auto* label = qobject_cast<TPopupLabel*>(w); label && label->OnClick)
              label->OnClick(label);
          });
        },
        Qt::QueuedConnection);
  }
};

}  // namespace

// A null result leaves the object to the toolkit's other factories and its default handling.
QAccessibleInterface* Factory(const QString&, QObject* object) {
  if (auto* popup = qobject_cast<TfrmItem*>(object)) return new TPopupAccessible(popup);
  // Only the popup's own controls: a tile's pictures are read as their tile.
  auto* w = object && object->isWidgetType() ? static_cast<QWidget*>(object) : nullptr;
  // The parent must be the popup directly; a control nested deeper is not taken here.
  if (w && (qobject_cast<TDxImage*>(w) || qobject_cast<TPopupLabel*>(w)) &&
      qobject_cast<TfrmItem*>(w->parentWidget()))
    return new TControlAccessible(w);
  return nullptr;
}

}  // namespace popupaccess
