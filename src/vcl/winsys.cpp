// SPDX-License-Identifier: GPL-3.0-or-later
#include "vcl/winsys.h"

#include <QEvent>
#include <QGuiApplication>
#include <QString>
#include <QWidget>

#if defined(MATNAT_HAVE_XCB)
#include <xcb/xcb.h>

#include <QtGui/qguiapplication_platform.h>
#endif

// Must run with the native window in place, as winId would otherwise create it. Qt's own call
// covers every platform; the rest applies only under X11.
void SetIconNames(QWidget* window, const QString& name) {
  window->setWindowIconText(name);
#if defined(MATNAT_HAVE_XCB)
  // A build with XCB may still run on another platform, such as Wayland.
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
  if (!connection) return;
  // WM_ICON_NAME is of type STRING, in Latin-1.
  const QByteArray latin1 = name.toLatin1();
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window->winId()),
                      XCB_ATOM_WM_ICON_NAME, XCB_ATOM_STRING, 8, static_cast<uint32_t>(latin1.size()),
                      latin1.constData());
  // xcb buffers its requests, so the change is sent at once.
  xcb_flush(connection);
#endif
}

namespace {
// Owned by the window, so it goes with it if the window is never shown.
class IconNamesOnShow : public QObject {
 public:
  IconNamesOnShow(QWidget* window, QString name) : QObject(window), name_(std::move(name)) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Spontaneous show events come from the window system, for example on restoring a minimized
    // window, and are passed over.
    if (event->type() == QEvent::Show && !event->spontaneous()) {
      SetIconNames(static_cast<QWidget*>(watched), name_);
      watched->removeEventFilter(this);
      // Deleted later because this object's own method is still running.
      deleteLater();
    }
    return false;
  }

 private:
  QString name_;
};
}  // namespace

void SetIconNamesOnShow(QWidget* window, const QString& name) {
  window->installEventFilter(new IconNamesOnShow(window, name));
}
