// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// FontPreload reads the system's font configuration and font caches on a
// thread of its own. Where Qt finds its fonts through fontconfig that is the
// longest single step of start-up and needs nothing from the display, so it
// runs while the display connection is made, at a lower priority than the
// program's own thread; Qt's font set-up then finds it done. A thread that a
// busy machine gives no time is not waited for long: Qt then reads the
// configuration itself, and fontconfig keeps whichever reading ends first.
// Where Qt does not use fontconfig this does nothing.
//
// The thread lives in the source file, so that <thread> and <future> stay
// out of the headers that every control includes.

#include <chrono>
#include <memory>

class FontPreload {
 public:
  FontPreload();
  ~FontPreload();  // waits for the thread
  FontPreload(const FontPreload&) = delete;
  FontPreload& operator=(const FontPreload&) = delete;
  // Waits at most `limit` for the reading; true when it has ended.
  bool Await(std::chrono::milliseconds limit);

 private:
  struct Reading;
  std::unique_ptr<Reading> reading_;
};
