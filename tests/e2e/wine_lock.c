// SPDX-License-Identifier: GPL-3.0-or-later
// wine_lock.exe FILE READY_FILE RELEASE_FILE: opens FILE as another program
// would, takes an exclusive lock on all of it, creates READY_FILE and holds
// the lock until RELEASE_FILE exists (at most a minute).
#include <stdio.h>
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) {
    fputs("usage: wine_lock FILE READY_FILE RELEASE_FILE\n", stderr);
    return 2;
  }
  HANDLE h = CreateFileW(argv[1], GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
  if (h == INVALID_HANDLE_VALUE) {
    fprintf(stderr, "wine_lock: cannot open the file: error %lu\n", GetLastError());
    return 1;
  }
  OVERLAPPED whole = {0};
  if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole)) {
    fprintf(stderr, "wine_lock: cannot lock the file: error %lu\n", GetLastError());
    return 1;
  }
  HANDLE ready = CreateFileW(argv[2], GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  CloseHandle(ready);
  for (int i = 0; i < 1200 && GetFileAttributesW(argv[3]) == INVALID_FILE_ATTRIBUTES; ++i) Sleep(50);
  UnlockFileEx(h, 0, MAXDWORD, MAXDWORD, &whole);
  CloseHandle(h);
  return 0;
}
