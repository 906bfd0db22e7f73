# SPDX-License-Identifier: GPL-3.0-or-later
# Run as a script (cmake -P): writes the installer's file lists from the
# deploy folder DEPLOY (each file installed, the drill's and, from the list
# VIEWER_FILES when set, the viewer's apart; all deleted again on uninstall,
# folders after their files), its licence page (NOTICE, then LICENSE) and
# runs MAKENSIS on NSI into OUTFILE. WORK holds what it writes.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

file(GLOB_RECURSE files RELATIVE "${DEPLOY}" "${DEPLOY}/*")
list(SORT files)
# What only the viewer needs goes into the viewer's component.
set(viewer_only)
if(VIEWER_FILES)
  file(STRINGS "${VIEWER_FILES}" viewer_only)
endif()
set(drill_files ${files})
set(viewer_files)
foreach(f IN LISTS viewer_only)
  if(NOT f IN_LIST files)
    message(FATAL_ERROR "installer: ${VIEWER_FILES} names ${f}, which is not in ${DEPLOY}")
  endif()
  list(REMOVE_ITEM drill_files "${f}")
  list(APPEND viewer_files "${f}")
endforeach()
list(SORT viewer_files)

# install_lines(OUT_VAR FILE...): SetOutPath and File lines for the files.
function(install_lines out_var)
  set(text "")
  set(current_dir "-")
  foreach(f IN LISTS ARGN)
    get_filename_component(dir "${f}" DIRECTORY)
    string(REPLACE "/" "\\" windir "${dir}")
    if(NOT dir STREQUAL current_dir)
      if(dir)
        string(APPEND text "SetOutPath \"$INSTDIR\\${windir}\"\n")
      else()
        string(APPEND text "SetOutPath \"$INSTDIR\"\n")
      endif()
      set(current_dir "${dir}")
    endif()
    string(APPEND text "File \"${DEPLOY}/${f}\"\n")
  endforeach()
  set(${out_var} "${text}" PARENT_SCOPE)
endfunction()
install_lines(install ${drill_files})
install_lines(install_viewer ${viewer_files})

# The uninstaller deletes every file that either component may have put
# there (a file that is not there is passed over), then the emptied folders.
set(uninstall "")
set(dirs "")
foreach(f IN LISTS files)
  get_filename_component(dir "${f}" DIRECTORY)
  string(REPLACE "/" "\\" winfile "${f}")
  string(APPEND uninstall "Delete \"$INSTDIR\\${winfile}\"\n")
  if(dir)
    string(REPLACE "/" "\\" windir "${dir}")
    list(APPEND dirs "${windir}")
  endif()
endforeach()
list(REMOVE_DUPLICATES dirs)
list(SORT dirs ORDER DESCENDING)
foreach(d IN LISTS dirs)
  string(APPEND uninstall "RMDir \"$INSTDIR\\${d}\"\n")
endforeach()
file(WRITE "${WORK}/files.nsh" "${install}")
file(WRITE "${WORK}/viewer-files.nsh" "${install_viewer}")
file(WRITE "${WORK}/unfiles.nsh" "${uninstall}")

# The licence page: UTF-8 with its byte-order mark, which makensis reads as such.
file(READ "${NOTICE}" notice)
file(READ "${LICENSE}" license)
string(ASCII 239 187 191 bom)
file(WRITE "${WORK}/license.txt" "${bom}${notice}${license}")

set(defines -DVERSION=${VERSION} -DOUTFILE=${OUTFILE} -DLICENSE_FILE=${WORK}/license.txt
            -DFILES_NSH=${WORK}/files.nsh -DUNFILES_NSH=${WORK}/unfiles.nsh)
if(viewer_files)
  list(APPEND defines -DVIEWER -DVIEWER_FILES_NSH=${WORK}/viewer-files.nsh)
endif()
execute_process(COMMAND "${MAKENSIS}" -V2 -INPUTCHARSET UTF8 ${defines} "${NSI}" COMMAND_ERROR_IS_FATAL ANY)
file(SIZE "${OUTFILE}" size)
message(STATUS "installer: ${OUTFILE}, ${size} bytes")
