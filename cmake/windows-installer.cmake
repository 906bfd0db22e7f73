# SPDX-License-Identifier: GPL-3.0-or-later
# Run as a script (cmake -P): writes the installer's file lists from the
# deploy folder DEPLOY (each file installed, and the same deleted again on
# uninstall, folders after their files), its licence page (NOTICE, then
# LICENSE) and runs MAKENSIS on NSI into OUTFILE. WORK holds what it writes.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

file(GLOB_RECURSE files RELATIVE "${DEPLOY}" "${DEPLOY}/*")
list(SORT files)
set(install "")
set(uninstall "")
set(dirs "")
set(current_dir "-")
foreach(f IN LISTS files)
  get_filename_component(dir "${f}" DIRECTORY)
  string(REPLACE "/" "\\" windir "${dir}")
  string(REPLACE "/" "\\" winfile "${f}")
  if(NOT dir STREQUAL current_dir)
    if(dir)
      string(APPEND install "SetOutPath \"$INSTDIR\\${windir}\"\n")
      list(APPEND dirs "${windir}")
    else()
      string(APPEND install "SetOutPath \"$INSTDIR\"\n")
    endif()
    set(current_dir "${dir}")
  endif()
  string(APPEND install "File \"${DEPLOY}/${f}\"\n")
  string(APPEND uninstall "Delete \"$INSTDIR\\${winfile}\"\n")
endforeach()
list(REMOVE_DUPLICATES dirs)
list(SORT dirs ORDER DESCENDING)
foreach(d IN LISTS dirs)
  string(APPEND uninstall "RMDir \"$INSTDIR\\${d}\"\n")
endforeach()
file(WRITE "${WORK}/files.nsh" "${install}")
file(WRITE "${WORK}/unfiles.nsh" "${uninstall}")

# The licence page: UTF-8 with its byte-order mark, which makensis reads as such.
file(READ "${NOTICE}" notice)
file(READ "${LICENSE}" license)
string(ASCII 239 187 191 bom)
file(WRITE "${WORK}/license.txt" "${bom}${notice}${license}")

set(defines -DVERSION=${VERSION} -DOUTFILE=${OUTFILE} -DLICENSE_FILE=${WORK}/license.txt
            -DFILES_NSH=${WORK}/files.nsh -DUNFILES_NSH=${WORK}/unfiles.nsh)
if(EXISTS "${DEPLOY}/matnat-diary.exe")
  list(APPEND defines -DVIEWER)
endif()
execute_process(COMMAND "${MAKENSIS}" -V2 -INPUTCHARSET UTF8 ${defines} "${NSI}" COMMAND_ERROR_IS_FATAL ANY)
file(SIZE "${OUTFILE}" size)
message(STATUS "installer: ${OUTFILE}, ${size} bytes")
