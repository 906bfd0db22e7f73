// matnat-floor-bench: a bare Qt program that shows one empty window of the
// title window's size and exits after its first paint: the floor that the
// program's start-up is measured against.

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace {
class FirstPaint : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* e) override {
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
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("floor"));
  window.setFixedSize(536, 341);
  window.move(254, 146);
  FirstPaint filter;
  window.installEventFilter(&filter);
  window.show();
  return QApplication::exec();
}
