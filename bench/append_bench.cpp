// SPDX-License-Identifier: GPL-3.0-or-later
// The cost of one diary press: lines appended at a steady rate (1,000 a
// second unless told) for a while (60 s), each timed from the call to its
// return (the locks, the write, the sync and the signals held around it),
// to a fresh diary in DIR. Prints the file system, the presses, their
// median, p99, p99.9 and longest time, and the errors.
// Usage: matnat-append-bench [SECONDS] [PRESSES_PER_SECOND] [DIR]

#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "sys/textfile.h"

namespace {

const char* FileSystemName(long type) {
  switch (type) {
    case 0xEF53: return "ext4";
    case 0x01021994: return "tmpfs";
    case 0x58465342: return "xfs";
    case 0x9123683E: return "btrfs";
    case 0x6969: return "nfs";
    case 0x65735546: return "fuse";
    case 0x794C7630: return "overlayfs";
    default: return "another file system";
  }
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 60;
  const double rate = argc > 2 ? std::atof(argv[2]) : 1000;
  std::string dir = argc > 3 ? argv[3] : (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
  dir += "/matnat-append-bench-XXXXXX";
  if (!mkdtemp(dir.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string path = dir + "/matnat.txt";
  struct statfs fs {};
  statfs(dir.c_str(), &fs);

  const std::string line = "21.12.2004; 09:05:03; \xC8\xE2\xE0\xED\xEE\xE2, \xC2\xE0\xF8 \xE1\xE0\xEB\xEB 38. "
                           "\xCC\xEE\xEB\xEE\xE4\xE5\xF6, \xF2\xE0\xEA \xE4\xE5\xF0\xE6\xE0\xF2\xFC!\r\n";
  using Clock = std::chrono::steady_clock;
  const auto step = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate));
  const long long presses = static_cast<long long>(seconds * rate);
  std::vector<double> us;
  us.reserve(static_cast<std::size_t>(presses));
  int errors = 0;
  const Clock::time_point start = Clock::now();
  for (long long n = 0; n < presses; ++n) {
    std::this_thread::sleep_until(start + step * n);
    const Clock::time_point before = Clock::now();
    if (!AppendToTextFile(path, line)) ++errors;
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - before).count());
  }
  const double took = std::chrono::duration<double>(Clock::now() - start).count();
  unlink(path.c_str());
  rmdir(dir.c_str());

  std::sort(us.begin(), us.end());
  auto at = [&](double q) { return us.empty() ? 0.0 : us[std::min(us.size() - 1, static_cast<std::size_t>(q * us.size()))]; };
  std::printf("%s (%s): %lld presses in %.1f s (%.0f a second asked), %d errors\n", dir.c_str(),
              FileSystemName(static_cast<long>(fs.f_type)), presses, took, rate, errors);
  std::printf("press: median %.3f ms, p99 %.3f ms, p99.9 %.3f ms, longest %.3f ms\n", at(0.5) / 1000,
              at(0.99) / 1000, at(0.999) / 1000, us.empty() ? 0.0 : us.back() / 1000);
  return errors == 0 ? 0 : 1;
}
