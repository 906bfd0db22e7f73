#include "vcl/accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>

#include "vcl/controls.h"
#include "vcl/extctrls.h"
#include "vcl/stdctrls.h"

namespace {

class AccessibleButton : public QAccessibleWidget {
 public:
  explicit AccessibleButton(TCustomControl* control) : QAccessibleWidget(control, QAccessible::Button), control_(control) {
    addControllingSignal(QStringLiteral("destroyed()"));
  }
  QStringList actionNames() const override { return {pressAction(), setFocusAction()}; }
  void doAction(const QString& action) override {
    if (action == pressAction()) control_->PerformClick();
    else QAccessibleWidget::doAction(action);
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.focusable = control_->focusPolicy() != Qt::NoFocus;
    return s;
  }

 private:
  TCustomControl* control_;
};

QAccessibleInterface* Factory(const QString&, QObject* object) {
  if (auto* custom = qobject_cast<TCustomControl*>(object)) return new AccessibleButton(custom);
  if (auto* image = qobject_cast<TImage*>(object)) return new QAccessibleWidget(image, QAccessible::Graphic);
  if (qobject_cast<TLabel*>(object) || qobject_cast<TPanel*>(object))
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::StaticText);
  return nullptr;
}

}  // namespace

void InstallAccessibility() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  QAccessible::installFactory(Factory);
}
