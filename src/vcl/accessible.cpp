// SPDX-License-Identifier: GPL-3.0-or-later
#include "vcl/accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>

#include "vcl/controls.h"
#include "vcl/extctrls.h"
#include "vcl/stdctrls.h"

namespace {

// One of our controls: read by the name set on it, else by its caption.
class AccessibleControl : public QAccessibleWidget {
 public:
  AccessibleControl(QWidget* widget, TControl* control, QAccessible::Role role)
      : QAccessibleWidget(widget, role), control_(control) {}
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) return control_->AccessibleCaption();
    return QAccessibleWidget::text(t);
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
  void doAction(const QString& action) override {
    if (action == pressAction()) button_->PerformClick();
    else AccessibleControl::doAction(action);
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
