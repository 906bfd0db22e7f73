// SPDX-License-Identifier: GPL-3.0-or-later
#include "vcl/fontpreload.h"

#include <future>
#include <system_error>
#include <thread>

#ifdef MATNAT_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif
#ifdef __linux__
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#endif

struct FontPreload::Reading {
  std::future<void> finished;
  std::thread thread;
};

FontPreload::FontPreload() : reading_(std::make_unique<Reading>()) {
#ifdef MATNAT_HAVE_FONTCONFIG
  std::promise<void> done;
  reading_->finished = done.get_future();
  try {
    reading_->thread = std::thread([done = std::move(done)]() mutable {
#ifdef __linux__
      // Below the main thread and the display server, so that on a machine
      // with few cores it mostly takes the time they spend waiting for each
      // other (measured: that is what makes it pay off on two cores).
      const id_t self = static_cast<id_t>(gettid());
      errno = 0;
      const int nice = getpriority(PRIO_PROCESS, self);
      if (errno == 0) setpriority(PRIO_PROCESS, self, std::min(nice + 10, 19));
#endif
      FcInit();
      done.set_value();
    });
  } catch (const std::system_error&) {
    // No thread: Qt reads the configuration itself when it needs it.
    reading_->finished = {};
  }
#endif
}

FontPreload::~FontPreload() {
  if (reading_->thread.joinable()) reading_->thread.join();
}

bool FontPreload::Await(std::chrono::milliseconds limit) {
  return reading_->finished.valid() && reading_->finished.wait_for(limit) == std::future_status::ready;
}
