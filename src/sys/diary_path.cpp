// SPDX-License-Identifier: GPL-3.0-or-later
#include "sys/diary_path.h"

#if !defined(_WIN32)
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#endif

// Builds the diary path: fixed on Windows, elsewhere from HOME, then the real user's password
// entry, then the current directory.
std::string DefaultDiaryPath() {
#if defined(_WIN32)
  return "c:\\matnat.txt";
#else
  const char* home = std::getenv("HOME");
  if (!home || !*home) {
    const passwd* pw = getpwuid(getuid());
    home = pw ? pw->pw_dir : nullptr;
  }
  if (!home || !*home) home = ".";
  std::string path(home);
  // The path is not empty here, so back() is valid; a home of "/" gives "/matnat.txt".
  if (path.back() != '/') path.push_back('/');
  path.append("matnat.txt");
  return path;
#endif
}
