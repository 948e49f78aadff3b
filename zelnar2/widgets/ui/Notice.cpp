#include "zelnar2/widgets/ui/Notice.h"

#include <QAccessible>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include "zelnar2/widgets/ui/LeafAccessible.h"

namespace notice {
namespace {

const char* const kHolderName = "ReaderNotice";

// What a window's notice holds, kept with the window (its child) and gone with it.
class THolder : public QObject, public QAccessible::ActivationObserver {
 public:
  explicit THolder(QWidget* window) : QObject(window) {
    setObjectName(kHolderName);
    window->installEventFilter(this);
    QAccessible::installActivationObserver(this);
  }
  ~THolder() override {
    QAccessible::removeActivationObserver(this);
    if (id) QAccessible::deleteAccessibleInterface(id);
  }
  // The toolkit serves a reader only once it has found the accessibility bus, some time into the
  // start, or when a reader starts later: what waited is said then.
  void accessibilityActiveChanged(bool active) override {
    if (active && pending) SayLater();
  }
  QString text;
  QAccessible::Id id = 0;
  // Said before the window showed (a start's note), or before a reader was there: said once it
  // shows and a reader is there, when the reader can place the notice in the window.
  bool pending = false;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && pending && watched == parent()) SayLater();
    return false;
  }

 private:
  void SayLater() {
    QTimer::singleShot(0, this, [this] {
      if (pending) Announce(static_cast<QWidget*>(parent()), text);
    });
  }
};

class TNoticeAccessible : public TLeafAccessible {
 public:
  explicit TNoticeAccessible(QWidget* window) : window_(window) {}

  bool isValid() const override { return !window_.isNull(); }
  QWindow* window() const override { return window_ ? window_->windowHandle() : nullptr; }
  QAccessibleInterface* parent() const override {
    return window_ ? QAccessible::queryAccessibleInterface(window_) : nullptr;
  }
  QString text(QAccessible::Text t) const override {
    return window_ && t == QAccessible::Name ? LastNotice(window_) : QString();
  }
  QRect rect() const override { return {}; }
  QAccessible::Role role() const override { return QAccessible::Notification; }
  QAccessible::State state() const override {
    QAccessible::State s;
    s.readOnly = true;
    return s;
  }

 private:
  QPointer<QWidget> window_;
};

THolder* HolderOf(const QWidget* window) {
  return window ? window->findChild<THolder*>(kHolderName, Qt::FindDirectChildrenOnly) : nullptr;
}

// The window's holder, made on first need.
THolder* MadeHolderOf(QWidget* window) {
  THolder* holder = HolderOf(window);
  return holder ? holder : new THolder(window);
}

}  // namespace

QAccessibleInterface* NoticeOf(QWidget* window) {
  if (!window) return nullptr;
  THolder* holder = MadeHolderOf(window);
  if (!holder->id)
    holder->id = QAccessible::registerAccessibleInterface(new TNoticeAccessible(window));
  return QAccessible::accessibleInterface(holder->id);
}

QString LastNotice(const QWidget* window) {
  const THolder* holder = HolderOf(window);
  return holder ? holder->text : QString();
}

void Announce(QWidget* window, const QString& text) {
  if (!window || text.isEmpty()) return;
  window = window->window();
  THolder* holder = MadeHolderOf(window);
  holder->text = text;
  holder->pending = !window->isVisible() || !QAccessible::isActive();
  if (holder->pending) return;
  QAccessibleInterface* notice = NoticeOf(window);
  // The name first, for whoever caches it; then the notice shows, which is what a reader speaks.
  QAccessibleEvent named(notice, QAccessible::NameChanged);
  QAccessible::updateAccessibility(&named);
  QAccessibleEvent shown(notice, QAccessible::ObjectShow);
  QAccessible::updateAccessibility(&shown);
}

}  // namespace notice
