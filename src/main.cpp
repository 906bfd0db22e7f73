// SPDX-License-Identifier: GPL-3.0-or-later
// matnat: a drill in solving one-step equations for school pupils.

#include <cstdio>

#include "startup.h"
#include "vcl/forms.h"

int main(int argc, char** argv) {
  if (const char* message = MissingDisplayMessage(); *message) {
    std::fputs(message, stderr);
    return 2;
  }
  TApplication app(argc, argv);
  CreateWindows(app);
  return app.Run();
}
