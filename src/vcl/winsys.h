// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What a top-level window tells the window system beyond Qt's own settings.

class QString;
class QWidget;

// The name that task bars and icons show for the window: both the ICCCM
// WM_ICON_NAME and the EWMH _NET_WM_ICON_NAME on X11 (Qt sets only the
// latter). For a window being shown, whose native window exists.
void SetIconNames(QWidget* window, const QString& name);
// The same, done when the window is next shown. (Making the native window
// earlier, before a dialog's own show, would change where the keyboard focus
// goes back when it closes.)
void SetIconNamesOnShow(QWidget* window, const QString& name);
