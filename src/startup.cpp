// SPDX-License-Identifier: GPL-3.0-or-later
#include "startup.h"

#include <cstdlib>
#include <cstring>

#include "P_Prim.h"
#include "P_Res.h"
#include "P_Titul.h"
#include "sys/sysutils.h"
#include "vcl/forms.h"

// The program icon as an XPM array.
#include "../assets/icon.xpm"

// Sets the icon and creates the three windows through the application object, and separately
// supplies the text for a start without a display. That text is an empty string, not null, when a
// display is available.
void CreateWindows(TApplication& app) {
  app.SetIcon(matnat_icon_xpm);
  app.CreateForm(Form1);
  app.CreateForm(U_Res);
  app.CreateForm(Form2);
}

const char* MissingDisplayMessage() {
  if (DisplayAvailable()) return "";
  return "matnat: no display to show its windows on (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
         "Start it from a desktop session, or give it a virtual display:\n"
         "  xvfb-run -a ./build/matnat\n"
         "or run it without a screen at all: QT_QPA_PLATFORM=offscreen ./build/matnat\n";
}
