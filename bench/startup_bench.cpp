// matnat-startup-bench: the program's real start-up (the three windows
// created, the title window shown with its picture decoded), ending with
// status 0 right after the title window's first complete paint.

#include <QApplication>
#include <QEvent>
#include <QTimer>

#include "P_Titul.h"
#include "startup.h"
#include "vcl/forms.h"

namespace {
class FirstPaint : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* e) override {
    // The window and its children are painted in one pass; the quit runs once it is flushed.
    if (e->type() == QEvent::Paint && !seen_) {
      seen_ = true;
      QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    }
    return false;
  }

 private:
  bool seen_ = false;
};
}  // namespace

int main(int argc, char** argv) {
  TApplication app(argc, argv);
  CreateWindows(app);
  FirstPaint filter;
  Form1->installEventFilter(&filter);
  return app.Run();
}
