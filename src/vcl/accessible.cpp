// SPDX-License-Identifier: GPL-3.0-or-later
#include "vcl/accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <QTimer>

#include "vcl/controls.h"
#include "vcl/extctrls.h"
#include "vcl/forms.h"
#include "vcl/stdctrls.h"

namespace {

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

QAccessibleInterface* Factory(const QString&, QObject* object) {
  if (object->objectName() == QLatin1String("announcer") && qobject_cast<QWidget*>(object))
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Notification);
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
}
