// SPDX-License-Identifier: GPL-3.0-or-later
#include "vcl/accessible.h"

#include <QAbstractNativeEventFilter>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QDateTime>
#include <QEvent>
#include <QHash>
#include <QKeyEvent>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <memory>
#include <optional>
#include <utility>

#ifdef MATNAT_HAVE_ATSPI
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#endif

#if defined(MATNAT_HAVE_ATSPI) && defined(MATNAT_HAVE_XCB)
#include <xcb/xcb.h>
#define MATNAT_RELAY_RELEASES
#endif

#include "vcl/controls.h"
#include "vcl/extctrls.h"
#include "vcl/forms.h"
#include "vcl/stdctrls.h"

namespace {

const char kLabelFor[] = "matnatAccessibleLabelFor";

// A control that a later sibling (one lying above it) covers whole cannot be
// seen: it is not reported as showing, though it stays visible.
bool WhollyCovered(const QWidget* w) {
  const QWidget* parent = w->parentWidget();
  if (!parent) return false;
  const QObjectList& siblings = parent->children();
  const qsizetype at = siblings.indexOf(const_cast<QWidget*>(w));
  for (qsizetype i = at + 1; i < siblings.size(); ++i) {
    const auto* above = qobject_cast<const QWidget*>(siblings[i]);
    if (above && !above->isHidden() && !above->isWindow() && above->geometry().contains(w->geometry())) return true;
  }
  return false;
}

// One of our controls: read by the name set on it, else by its caption.
class AccessibleControl : public QAccessibleWidget {
 public:
  AccessibleControl(QWidget* widget, TControl* control, QAccessible::Role role)
      : QAccessibleWidget(widget, role), control_(control) {}
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) return control_->AccessibleCaption();
    return QAccessibleWidget::text(t);
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    if (WhollyCovered(widget())) s.offscreen = true;
    return s;
  }
  QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(
      QAccessible::Relation match) const override {
    auto all = QAccessibleWidget::relations(match);
    if (match & QAccessible::Labelled) {
      const auto target = widget()->property(kLabelFor).value<QPointer<QWidget>>();
      if (target)
        if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(target.data()))
          all.append({iface, QAccessible::Labelled});
    }
    return all;
  }

 private:
  TControl* control_;
};

class AccessibleButton : public AccessibleControl {
 public:
  explicit AccessibleButton(TCustomControl* control)
      : AccessibleControl(control, control, QAccessible::Button), button_(control) {
    addControllingSignal(QStringLiteral("destroyed()"));
  }
  QStringList actionNames() const override { return {pressAction(), setFocusAction()}; }
  // The click runs once the caller has its answer: a click that opens a modal
  // window would otherwise run that window's whole life inside the call.
  void doAction(const QString& action) override {
    if (action == pressAction()) {
      QTimer::singleShot(0, button_, [button = QPointer<TCustomControl>(button_)] {
        if (button) button->PerformClick();
      });
    } else {
      AccessibleControl::doAction(action);
    }
  }
  QAccessible::State state() const override {
    QAccessible::State s = AccessibleControl::state();
    s.focusable = button_->focusPolicy() != Qt::NoFocus;
    return s;
  }

 private:
  TCustomControl* button_;
};

// What announcements are read from: a notification whose parent is the
// application itself. Orca reads a notification as its role and its name,
// and adds the names and loose texts of a dialog that holds it; this one is
// in no window, so the text alone follows the role.
class Announcer : public QObject {
 public:
  explicit Announcer(QObject* parent) : QObject(parent) { setObjectName(QStringLiteral("announcer")); }
  QString text;
  QPointer<QWidget> waitingFor;  // the window a waiting text is spoken in
  QString waiting;
};

class AccessibleAnnouncer : public QAccessibleInterface {
 public:
  explicit AccessibleAnnouncer(Announcer* announcer) : announcer_(announcer) {}
  bool isValid() const override { return announcer_; }
  QObject* object() const override { return announcer_; }
  QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(qApp); }
  QAccessibleInterface* child(int) const override { return nullptr; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QString text(QAccessible::Text t) const override {
    return t == QAccessible::Name && announcer_ ? announcer_->text : QString();
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override { return {}; }
  QAccessible::Role role() const override { return QAccessible::Notification; }
  QAccessible::State state() const override { return {}; }

 private:
  QPointer<Announcer> announcer_;
};

Announcer* TheAnnouncer() {
  static QPointer<Announcer> announcer;
  if (!announcer) announcer = new Announcer(qApp);
  return announcer;
}

void Speak(const QString& text) {
  Announcer* announcer = TheAnnouncer();
  announcer->text = text;
  // The name change comes first, so that a reader that cached the last
  // text reads this one; a notification is spoken as it comes to show.
  QAccessibleEvent named(announcer, QAccessible::NameChanged);
  QAccessible::updateAccessibility(&named);
  QAccessibleEvent shown(announcer, QAccessible::ObjectShow);
  QAccessible::updateAccessibility(&shown);
}

bool IsShowing(QWidget* w) {
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
  if (!iface) return false;
  const QAccessible::State s = iface->state();
  return !s.invisible && !s.offscreen;
}

// Readers read "showing" and "visible" together (Qt reports both from the
// same state) and cache them, but Qt's bridge sends changes of "showing"
// alone. A control first read while hidden or covered would stay "not
// visible" for them when it comes to show, and Orca leaves such a control out
// of flat review. The change of "visible" goes out here on the connection
// that the bridge opened to the accessibility bus, as the bridge sends its
// own changes.
void SendVisible(QWidget* w, bool visible) {
#ifdef MATNAT_HAVE_ATSPI
  QDBusConnection bus(QStringLiteral("a11y"));
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
  if (!bus.isConnected() || !iface) return;
  const QString path = QStringLiteral("/org/a11y/atspi/accessible/") + QString::number(QAccessible::uniqueId(iface));
  auto reference = [&bus](const QString& objectPath) {
    QDBusArgument ref;
    ref.beginStructure();
    ref << bus.baseService() << QDBusObjectPath(objectPath);
    ref.endStructure();
    return ref;
  };
  QDBusMessage signal =
      QDBusMessage::createSignal(path, QStringLiteral("org.a11y.atspi.Event.Object"), QStringLiteral("StateChanged"));
  signal.setArguments({QStringLiteral("visible"), visible ? 1 : 0, 0,
                       QVariant::fromValue(QDBusVariant(QVariant::fromValue(reference(path)))),
                       QVariant::fromValue(reference(QStringLiteral("/org/a11y/atspi/accessible/root")))});
  bus.send(signal);
#else
  (void)w;
  (void)visible;
#endif
}

// Qt sends a showing change when a widget itself is shown or hidden (with its
// window too), and nothing when a sibling above it comes or goes. This keeps,
// for each widget, the showing and visible states that readers were last
// told, and after every show, hide, move or resize in a window sends the
// changes that bring them to what a fresh read gives.
class ShowingSync : public QObject {
 public:
  explicit ShowingSync(QObject* parent) : QObject(parent) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type == QEvent::WindowActivate) {
      Announcer* announcer = TheAnnouncer();
      if (announcer->waitingFor == watched) SpeakWaiting();
      return false;
    }
    if (type != QEvent::Show && type != QEvent::Hide && type != QEvent::Move && type != QEvent::Resize)
      return false;
    if (!watched->isWidgetType() || !QAccessible::isActive()) return false;
    auto* w = static_cast<QWidget*>(watched);
    if (!qobject_cast<TForm*>(w->window())) return false;
    // What Qt sends for the widget itself. A spontaneous show or hide (the
    // window manager minimising the window) sends nothing.
    if ((type == QEvent::Show || type == QEvent::Hide) && !event->spontaneous()) Told(w).showing = type == QEvent::Show;
    Schedule(w->window());
    return false;
  }

  static void SpeakWaiting() {
    Announcer* announcer = TheAnnouncer();
    announcer->waitingFor = nullptr;
    const QString text = announcer->waiting;
    announcer->waiting.clear();
    // After the activation itself, whose focus change the reader presents first.
    QTimer::singleShot(0, announcer, [text] { Speak(text); });
  }

 private:
  struct States {
    std::optional<bool> showing;
    std::optional<bool> visible;
  };

  States& Told(const QWidget* w) {
    if (!told_.contains(w)) connect(w, &QObject::destroyed, this, [this, w] { told_.remove(w); });
    return told_[w];
  }

  void Schedule(QWidget* window) {
    if (pending_.contains(window)) return;
    pending_.insert(window);
    // Qt sends its own change after the show or hide event; ours follow it.
    QMetaObject::invokeMethod(
        this,
        [this, window, guard = QPointer<QWidget>(window)] {
          pending_.remove(window);
          if (guard) Sync(guard);
        },
        Qt::QueuedConnection);
  }

  void Sync(QWidget* window) {
    if (!QAccessible::isActive()) return;
    const auto children = window->findChildren<QWidget*>();
    for (QWidget* w : children) {
      if (w->window() != window) continue;
      const bool showing = IsShowing(w);
      States& told = Told(w);
      if (told.showing.value_or(w->isVisible()) != showing) {
        QAccessibleEvent event(w, showing ? QAccessible::ObjectShow : QAccessible::ObjectHide);
        QAccessible::updateAccessibility(&event);
      }
      // Not known yet: whatever a reader read of it, it hears it now.
      if (told.visible != showing) SendVisible(w, showing);
      told.showing = told.visible = showing;
    }
  }

  QHash<const QWidget*, States> told_;
  QSet<const QWidget*> pending_;
};

#ifdef MATNAT_RELAY_RELEASES
// The keys, as a screen reader hears them. A reader (Orca) hears every key
// before the program and takes those that are its own commands; Qt's bridge
// does this but waits only 100 ms for the reader's answer and then hands the
// program every key still waiting, the reader's own among them (a busy Orca
// answers later: its click, CapsLock+7, typed a 7 into the answer box). And Qt
// drops, before any filter sees it, a key whose window a modal window
// blocks: a reader's click whose keys are still held when it opens a modal
// window (the error box, the result window) has them released into the
// window beneath, until the window manager gives the new one the keyboard,
// and the reader, never hearing those releases, goes on holding its modifier
// (CapsLock in Orca's laptop layout), so that the next Return or letter is
// one of its commands.
// So the keys go to the reader from here, ahead of the bridge: each waits for
// the reader's answer (up to a second), in the order they came, and the
// program gets those it does not take. Every release coming from X is noted,
// and one that the program was not given while a modal window is open goes
// to the reader alone.
class ReaderKeys : public QObject, public QAbstractNativeEventFilter {
 public:
  explicit ReaderKeys(QObject* parent) : QObject(parent) {}

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t" || !QAccessible::isActive()) return false;
    const auto* e = static_cast<const xcb_generic_event_t*>(message);
    const int kind = e->response_type & ~0x80;
    if (kind != XCB_KEY_PRESS && kind != XCB_KEY_RELEASE) return false;
    // Ahead of the bridge's filter, which would take the key otherwise (the
    // last installed is asked first; the bridge installs its own when a
    // reader comes).
    qApp->installEventFilter(this);
    if (kind == XCB_KEY_RELEASE) {
      const auto* k = static_cast<const xcb_key_release_event_t*>(message);
      released_.append({k->detail, k->time, k->state});
      if (!checkQueued_) {
        checkQueued_ = true;
        // After Qt has handed on (or dropped) what this read from X brought.
        QTimer::singleShot(0, this, [this] { CheckReleases(); });
      }
    }
    return false;
  }

  bool eventFilter(QObject* target, QEvent* event) override {
    const QEvent::Type type = event->type();
    if ((type != QEvent::KeyPress && type != QEvent::KeyRelease) || !event->spontaneous() ||
        !QAccessible::isActive())
      return false;
    const auto* k = static_cast<const QKeyEvent*>(event);
    const quint32 code = k->nativeScanCode();
    const Key key{static_cast<quint32>(k->nativeVirtualKey()), ReaderText(k), ReaderModifiers(k)};
    if (type == QEvent::KeyPress) {
      pressed_[code] = key;
    } else {
      pressed_.remove(code);
      released_.removeIf([&](const Release& r) { return r.code == code && r.time == k->timestamp(); });
    }
    QDBusPendingCall answer = Send(type == QEvent::KeyRelease, key, code);
    waiting_.push_back({nextId_, QPointer<QObject>(target), std::unique_ptr<QKeyEvent>(k->clone())});
    auto* watcher = new QDBusPendingCallWatcher(answer, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, id = nextId_](QDBusPendingCallWatcher* w) {
      const QDBusPendingReply<bool> reply = *w;
      w->deleteLater();
      for (Waiting& key : waiting_)
        if (key.id == id) {
          key.answered = true;
          key.taken = !reply.isError() && reply.value();
        }
      HandOn();
    });
    ++nextId_;
    return true;
  }

 private:
  struct Key {
    quint32 keysym;
    QString text;
    int modifiers;
  };
  struct Release {
    quint32 code;
    quint64 time;
    quint16 state;
  };
  struct Waiting {
    quint64 id;
    QPointer<QObject> target;
    std::unique_ptr<QKeyEvent> copy;
    bool answered = false;
    bool taken = false;
  };

  // What the reader is told a key is called: the names that readers know for
  // the keys that type no character (Orca reads the others by their symbol).
  static QString ReaderText(const QKeyEvent* k) {
    const bool pad = k->modifiers() & Qt::KeypadModifier;
    switch (k->key()) {
      case Qt::Key_Tab: return QStringLiteral("Tab");
      case Qt::Key_Backtab: return QStringLiteral("Backtab");
      case Qt::Key_Control: return QStringLiteral("Control_L");
      case Qt::Key_Left: return pad ? QStringLiteral("KP_Left") : QStringLiteral("Left");
      case Qt::Key_Right: return pad ? QStringLiteral("KP_Right") : QStringLiteral("Right");
      case Qt::Key_Up: return pad ? QStringLiteral("KP_Up") : QStringLiteral("Up");
      case Qt::Key_Down: return pad ? QStringLiteral("KP_Down") : QStringLiteral("Down");
      case Qt::Key_Enter:
      case Qt::Key_Return: return QStringLiteral("Return");
      case Qt::Key_Backspace: return QStringLiteral("BackSpace");
      case Qt::Key_Delete: return QStringLiteral("Delete");
      case Qt::Key_PageUp: return pad ? QStringLiteral("KP_Page_Up") : QStringLiteral("Page_Up");
      case Qt::Key_PageDown: return pad ? QStringLiteral("KP_Page_Down") : QStringLiteral("Page_Down");
      case Qt::Key_Home: return pad ? QStringLiteral("KP_Home") : QStringLiteral("Home");
      case Qt::Key_End: return pad ? QStringLiteral("KP_End") : QStringLiteral("End");
      case Qt::Key_Clear: return pad ? QStringLiteral("KP_Begin") : k->text();
      case Qt::Key_Escape: return QStringLiteral("Escape");
      case Qt::Key_Space: return QStringLiteral("space");
      case Qt::Key_CapsLock: return QStringLiteral("Caps_Lock");
      case Qt::Key_NumLock: return QStringLiteral("Num_Lock");
      case Qt::Key_Insert: return QStringLiteral("Insert");
      default: return k->text();
    }
  }

  // AT-SPI's modifier bits: Shift 0, Lock 1, Control 2, Alt 3, Meta 4; a
  // modifier key itself does not carry its own.
  static int ReaderModifiers(const QKeyEvent* k) {
    const Qt::KeyboardModifiers m = k->modifiers();
    const int key = k->key();
    int bits = 0;
    if ((m & Qt::ShiftModifier) && key != Qt::Key_Shift) bits |= 1 << 0;
    if (k->nativeModifiers() & XCB_MOD_MASK_LOCK) bits |= 1 << 1;
    if ((m & Qt::ControlModifier) && key != Qt::Key_Control) bits |= 1 << 2;
    if ((m & Qt::AltModifier) && key != Qt::Key_Alt) bits |= 1 << 3;
    if ((m & Qt::MetaModifier) && key != Qt::Key_Meta) bits |= 1 << 4;
    return bits;
  }

  // The key to the reader, as the bridge sends it: its kind (0 pressed, 1
  // released), key symbol, key code, modifiers, time in milliseconds, text and
  // whether it has one. The answer: whether the reader took it.
  static QDBusPendingCall Send(bool released, const Key& key, quint32 code) {
    QDBusArgument event;
    event.beginStructure();
    event << (released ? 1u : 0u) << static_cast<int>(key.keysym) << static_cast<int>(code) << key.modifiers
          << static_cast<int>(QDateTime::currentMSecsSinceEpoch()) << key.text << !key.text.isEmpty();
    event.endStructure();
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/registry/deviceeventcontroller"),
        QStringLiteral("org.a11y.atspi.DeviceEventController"), QStringLiteral("NotifyListenersSync"));
    call.setArguments({QVariant::fromValue(event)});
    return QDBusConnection(QStringLiteral("a11y")).asyncCall(call, kAnswerMs);
  }

  // The keys answered, in the order they came: those the reader did not take
  // (or did not answer for in time) go to where they were going.
  void HandOn() {
    while (!waiting_.empty() && waiting_.front().answered) {
      Waiting key = std::move(waiting_.front());
      waiting_.pop_front();
      if (!key.taken && key.target) QCoreApplication::postEvent(key.target, key.copy.release());
    }
  }

  void CheckReleases() {
    checkQueued_ = false;
    const QList<Release> dropped = std::exchange(released_, {});
    if (!QGuiApplication::modalWindow()) return;
    for (const Release& r : dropped) {
      const auto pressed = pressed_.find(r.code);
      // A key pressed while the window was blocked: the reader did not hear it either.
      if (pressed == pressed_.end()) continue;
      Key key = *pressed;
      key.modifiers = r.state & (XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_LOCK | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1);
      if (r.state & XCB_MOD_MASK_4) key.modifiers |= 1 << 4;
      // Whether the reader takes it does not matter: the program never gets it.
      Send(true, key, r.code);
      pressed_.erase(pressed);
    }
  }

  static constexpr int kAnswerMs = 1000;
  std::deque<Waiting> waiting_;
  quint64 nextId_ = 0;
  QList<Release> released_;
  QHash<quint32, Key> pressed_;
  bool checkQueued_ = false;
};
#endif

ShowingSync* TheSync() {
  static QPointer<ShowingSync> sync;
  if (!sync) sync = new ShowingSync(qApp);
  return sync;
}

QAccessibleInterface* Factory(const QString&, QObject* object) {
  if (auto* announcer = dynamic_cast<Announcer*>(object)) return new AccessibleAnnouncer(announcer);
  // The main window is a frame; the others open over it as dialogs.
  if (auto* form = qobject_cast<TForm*>(object))
    return new QAccessibleWidget(form, Application && Application->MainForm == form ? QAccessible::Window
                                                                                     : QAccessible::Dialog);
  if (auto* custom = qobject_cast<TCustomControl*>(object)) return new AccessibleButton(custom);
  if (auto* image = qobject_cast<TImage*>(object)) return new QAccessibleWidget(image, QAccessible::Graphic);
  if (auto* label = qobject_cast<TLabel*>(object)) return new AccessibleControl(label, label, QAccessible::StaticText);
  if (auto* panel = qobject_cast<TPanel*>(object)) return new AccessibleControl(panel, panel, QAccessible::StaticText);
  return nullptr;
}

}  // namespace

void InstallAccessibility() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  QAccessible::installFactory(Factory);
  if (qApp) qApp->installEventFilter(TheSync());
#ifdef MATNAT_RELAY_RELEASES
  if (qApp && QGuiApplication::platformName() == QLatin1String("xcb"))
    qApp->installNativeEventFilter(new ReaderKeys(qApp));
#endif
}

void Announce(const QString& text, QWidget* window) {
  if (!QAccessible::isActive()) return;
  Announcer* announcer = TheAnnouncer();
  if (window && !window->isActiveWindow()) {
    announcer->waitingFor = window;
    announcer->waiting = text;
    // A window that never becomes active (no window manager gives it the
    // focus back) does not keep the text back for long.
    QTimer::singleShot(1000, announcer, [announcer, guard = QPointer<QWidget>(window)] {
      if (announcer->waitingFor && announcer->waitingFor == guard) ShowingSync::SpeakWaiting();
    });
    return;
  }
  announcer->waitingFor = nullptr;
  announcer->waiting.clear();
  Speak(text);
}

void SetLabelFor(QWidget* label, QWidget* target) {
  label->setProperty(kLabelFor, QVariant::fromValue(QPointer<QWidget>(target)));
}
