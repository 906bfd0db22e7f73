// SPDX-License-Identifier: GPL-3.0-or-later
#include "vcl/accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QEvent>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QWidget>

#include <optional>

#ifdef MATNAT_HAVE_ATSPI
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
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
