# SPDX-License-Identifier: GPL-3.0-or-later
# Run as a script (cmake -P) after the Windows programs are built: fills the
# folder OUT with the programs, the Qt plugins they load and exactly the DLLs
# that these import, directly or through one another (Qt's, libjpeg's, the
# MinGW runtime), all stripped; and, for the viewer, Qt's Russian
# translations. Every DLL that none of the search folders holds must be one
# that Windows itself provides (checked against Wine's), or the deploy fails.
#
# CONFIG names a file that sets: OUT, PROGRAMS (;-list of .exe), QT_PREFIX, SEARCH_DIRS (;-list),
# OBJDUMP, STRIP, WINE_DLL_DIR, TRANSLATIONS (;-list of .qm, may be empty),
# PLUGINS (;-list of plugin paths relative to QT_PREFIX/plugins), LICENSES
# (;-list of FILE|NAME: FILE copied as licenses/NAME); VIEWER_FILES, where the
# first of PROGRAMS is the drill and the others the viewer: the file that
# gets the paths, relative to OUT, of what only the others need.
cmake_minimum_required(VERSION 3.25)
include("${CONFIG}")
if(NOT OUT OR NOT PROGRAMS OR NOT QT_PREFIX)
  message(FATAL_ERROR "deploy: ${CONFIG} sets no OUT, PROGRAMS or QT_PREFIX")
endif()

file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}")

set(modules)
foreach(plugin IN LISTS PLUGINS)
  get_filename_component(sub "${plugin}" DIRECTORY)
  file(COPY "${QT_PREFIX}/plugins/${plugin}" DESTINATION "${OUT}/${sub}")
  list(APPEND modules "${QT_PREFIX}/plugins/${plugin}")
endforeach()
foreach(program IN LISTS PROGRAMS)
  file(COPY "${program}" DESTINATION "${OUT}")
endforeach()

# The DLLs each binary imports, read from its import table; names are
# matched without regard to case, as Windows does.
set(files_by_name)
foreach(dir IN LISTS SEARCH_DIRS)
  file(GLOB dlls "${dir}/*.dll")
  foreach(dll IN LISTS dlls)
    get_filename_component(name "${dll}" NAME)
    string(TOLOWER "${name}" name)
    if(NOT DEFINED "path_${name}")
      set("path_${name}" "${dll}")
    endif()
  endforeach()
endforeach()
# imported_dlls(OUT_VAR BINARY...): the DLLs of the search folders that the
# binaries import, directly or through one another.
function(imported_dlls out_var)
  set(queue ${ARGN})
  set(seen)
  set(found)
  while(queue)
    list(POP_FRONT queue binary)
    execute_process(COMMAND "${OBJDUMP}" -p "${binary}" OUTPUT_VARIABLE dump COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
    foreach(import IN LISTS imports)
      string(REGEX REPLACE "DLL Name: " "" name "${import}")
      string(STRIP "${name}" name)
      string(TOLOWER "${name}" name)
      if(name IN_LIST seen)
        continue()
      endif()
      list(APPEND seen "${name}")
      if(DEFINED "path_${name}")
        list(APPEND found "${path_${name}}")
        list(APPEND queue "${path_${name}}")
      elseif(NOT name MATCHES "^api-ms-win-" AND NOT EXISTS "${WINE_DLL_DIR}/${name}")
        # The API sets (api-ms-win-*) resolve inside Windows itself.
        message(FATAL_ERROR "deploy: ${binary} imports ${name}, found neither in ${SEARCH_DIRS} nor among Windows' own DLLs")
      endif()
    endforeach()
  endwhile()
  set(${out_var} "${found}" PARENT_SCOPE)
endfunction()
imported_dlls(found ${PROGRAMS} ${modules})
foreach(dll IN LISTS found)
  file(COPY "${dll}" DESTINATION "${OUT}")
endforeach()

file(MAKE_DIRECTORY "${OUT}/licenses")
foreach(entry IN LISTS LICENSES)
  string(REPLACE "|" ";" pair "${entry}")
  list(GET pair 0 from)
  list(GET pair 1 to)
  if(NOT EXISTS "${from}")
    message(FATAL_ERROR "deploy: the licence ${from} is missing")
  endif()
  file(COPY_FILE "${from}" "${OUT}/licenses/${to}")
endforeach()

if(TRANSLATIONS)
  file(COPY ${TRANSLATIONS} DESTINATION "${OUT}/translations")
endif()
# Qt looks for its plugins beside the program; the translations, under the
# prefix that qt.conf names: the program's own folder.
file(WRITE "${OUT}/qt.conf" "[Paths]\r\nPrefix = .\r\nPlugins = .\r\nTranslations = translations\r\n")

file(GLOB_RECURSE binaries "${OUT}/*.exe" "${OUT}/*.dll")
foreach(binary IN LISTS binaries)
  execute_process(COMMAND "${STRIP}" --strip-unneeded "${binary}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
list(LENGTH found count)
message(STATUS "deploy: ${OUT}: ${count} DLLs beside the programs")

# What only the viewer needs, for the installer's component of its own: the
# viewer, the DLLs that the drill does not load, the translations.
if(VIEWER_FILES)
  list(GET PROGRAMS 0 drill)
  imported_dlls(drill_found "${drill}" ${modules})
  set(viewer_files)
  list(SUBLIST PROGRAMS 1 -1 viewers)
  foreach(program IN LISTS viewers)
    get_filename_component(name "${program}" NAME)
    list(APPEND viewer_files "${name}")
  endforeach()
  foreach(dll IN LISTS found)
    if(NOT dll IN_LIST drill_found)
      get_filename_component(name "${dll}" NAME)
      list(APPEND viewer_files "${name}")
    endif()
  endforeach()
  foreach(qm IN LISTS TRANSLATIONS)
    get_filename_component(name "${qm}" NAME)
    list(APPEND viewer_files "translations/${name}")
  endforeach()
  list(JOIN viewer_files "\n" text)
  file(WRITE "${VIEWER_FILES}" "${text}\n")
  message(STATUS "deploy: ${VIEWER_FILES}: ${viewer_files}")
endif()
