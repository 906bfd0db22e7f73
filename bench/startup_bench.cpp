// SPDX-License-Identifier: GPL-3.0-or-later
// matnat-startup-bench: the program's real start-up (the three windows
// created, the title window shown with its picture decoded), ending with
// status 0 right after the title window's first complete paint.

#include "P_Titul.h"
#include "first_paint.h"
#include "startup.h"
#include "vcl/forms.h"

int main(int argc, char** argv) {
  TApplication app(argc, argv);
  CreateWindows(app);
  ExitAfterFirstPaint filter;
  Form1->installEventFilter(&filter);
  return app.Run();
}
