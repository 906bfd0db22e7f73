// SPDX-License-Identifier: GPL-3.0-or-later
// icacls.exe in the place of Wine's own, which changes nothing and says
// nothing: each call appends one line to the file that MATNAT_ICACLS_LOG
// names (a Windows path), in UTF-8:
//   STATUS<TAB>COMMAND LINE
// the command line whole, as Windows hands it to the program, and the exit
// status it then gives: MATNAT_ICACLS_STATUS, or 0 where that is not set.
// Without MATNAT_ICACLS_LOG it writes nothing and exits with 2.
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
  // The arguments are recorded as the command line that they were split from.
  (void)argc;
  (void)argv;
  wchar_t log_path[MAX_PATH];
  DWORD n = GetEnvironmentVariableW(L"MATNAT_ICACLS_LOG", log_path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) {
    fputs("icacls stand-in: MATNAT_ICACLS_LOG names no file\n", stderr);
    return 2;
  }
  int status = 0;
  wchar_t status_text[16];
  n = GetEnvironmentVariableW(L"MATNAT_ICACLS_STATUS", status_text, 16);
  if (n > 0 && n < 16) status = (int)wcstol(status_text, NULL, 10);

  const wchar_t* command_line = GetCommandLineW();
  int size = WideCharToMultiByte(CP_UTF8, 0, command_line, -1, NULL, 0, NULL, NULL);
  char* line = malloc((size_t)size + 32);
  if (line == NULL) return 2;
  int head = sprintf(line, "%d\t", status);
  WideCharToMultiByte(CP_UTF8, 0, command_line, -1, line + head, size, NULL, NULL);
  int length = head + size - 1;
  line[length++] = '\n';

  HANDLE log = CreateFileW(log_path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, NULL);
  DWORD written = 0;
  if (log == INVALID_HANDLE_VALUE || !WriteFile(log, line, (DWORD)length, &written, NULL) ||
      written != (DWORD)length) {
    fprintf(stderr, "icacls stand-in: cannot append to the log: error %lu\n", GetLastError());
    return 2;
  }
  CloseHandle(log);
  free(line);
  return status;
}
