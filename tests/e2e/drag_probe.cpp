// SPDX-License-Identifier: GPL-3.0-or-later
// A window titled "drag" that, pressed with the mouse, drags the files named
// on its command line as a file manager does (text/uri-list over XDND), for
// the end-to-end test of dropping diaries on the viewer. Prints "dropped: N"
// with the action the target took (1 copy, 0 none) once the drag ends.

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWidget>

#include <cstdio>

namespace {

class DragSource : public QWidget {
 public:
  explicit DragSource(QList<QUrl> urls) : urls_(std::move(urls)) {}

 protected:
  void mousePressEvent(QMouseEvent*) override {
    auto* data = new QMimeData;
    data->setUrls(urls_);
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    const Qt::DropAction action = drag->exec(Qt::CopyAction);
    std::printf("dropped: %d\n", int(action));
    std::fflush(stdout);
  }

 private:
  QList<QUrl> urls_;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QList<QUrl> urls;
  for (int i = 1; i < argc; ++i) urls << QUrl::fromLocalFile(QString::fromLocal8Bit(argv[i]));
  DragSource window(urls);
  window.setWindowTitle(QStringLiteral("drag"));
  window.setGeometry(1060, 900, 200, 100);
  window.show();
  return app.exec();
}
