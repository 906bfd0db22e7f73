# SPDX-License-Identifier: GPL-3.0-or-later
# The Windows build's packaging, included from the top-level CMakeLists.txt:
#   deploy     the programs with exactly the DLLs and plugins they load, in
#              deploy/Matnat (windows-deploy.cmake)
#   zip        matnat-VERSION-windows-x64.zip of that folder
#   installer  matnat-VERSION-setup.exe, made by makensis from packaging/windows
find_program(MATNAT_MAKENSIS makensis REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
enable_language(RC)

# The programs' icons, for Explorer and the Start-menu entries.
function(matnat_windows_icon target ico)
  set(pictures ${ARGN})
  set(ico_file "${CMAKE_BINARY_DIR}/${ico}")
  add_custom_command(OUTPUT "${ico_file}"
    COMMAND Python3::Interpreter "${CMAKE_SOURCE_DIR}/cmake/make-ico.py" "${ico_file}" ${pictures}
    DEPENDS "${CMAKE_SOURCE_DIR}/cmake/make-ico.py" ${pictures}
    VERBATIM)
  file(WRITE "${CMAKE_BINARY_DIR}/${target}-icon.rc" "1 ICON \"${ico_file}\"\n")
  set_source_files_properties("${CMAKE_BINARY_DIR}/${target}-icon.rc" PROPERTIES OBJECT_DEPENDS "${ico_file}")
  target_sources(${target} PRIVATE "${CMAKE_BINARY_DIR}/${target}-icon.rc")
endfunction()
matnat_windows_icon(matnat matnat.ico ${CMAKE_SOURCE_DIR}/assets/icon.png ${CMAKE_SOURCE_DIR}/assets/icon-64.png
                    ${CMAKE_SOURCE_DIR}/assets/icon-256.png)
if(MATNAT_VIEWER)
  matnat_windows_icon(matnat-diary matnat-diary.ico ${CMAKE_SOURCE_DIR}/assets/diary-icon-32.png
                      ${CMAKE_SOURCE_DIR}/assets/diary-icon-64.png ${CMAKE_SOURCE_DIR}/assets/diary-icon-256.png)
endif()
find_program(MATNAT_OBJDUMP NAMES x86_64-w64-mingw32-objdump REQUIRED)
find_program(MATNAT_STRIP NAMES x86_64-w64-mingw32-strip REQUIRED)

# Where the MinGW runtime DLLs and libjpeg's are.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
                OUTPUT_VARIABLE stdcxx_dll OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libwinpthread-1.dll
                OUTPUT_VARIABLE winpthread_dll OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(stdcxx_dir "${stdcxx_dll}" DIRECTORY)
get_filename_component(winpthread_dir "${winpthread_dll}" DIRECTORY)
get_filename_component(jpeg_lib_dir "${JPEG_LIBRARY_RELEASE}" DIRECTORY)
if(NOT jpeg_lib_dir)
  get_filename_component(jpeg_lib_dir "${JPEG_LIBRARY}" DIRECTORY)
endif()
set(search_dirs "${QT6_INSTALL_PREFIX}/bin" "${jpeg_lib_dir}/../bin" "${stdcxx_dir}" "${winpthread_dir}")

# The plugins that both programs load. Qt 6 has no print support plugin for
# Windows: Qt6PrintSupport.dll speaks to winspool and comdlg32 itself, and
# comes in through the viewer's import table like Qt6Charts.dll.
set(programs "$<TARGET_FILE:matnat>")
set(plugins platforms/qwindows.dll styles/qwindowsvistastyle.dll)
set(translations)
set(program_targets matnat)
set(viewer_files)
if(MATNAT_VIEWER)
  list(APPEND programs "$<TARGET_FILE:matnat-diary>")
  list(APPEND program_targets matnat-diary)
  set(viewer_files "${CMAKE_BINARY_DIR}/deploy/viewer-files.txt")
  # Qt's Russian texts are data: the host's own files serve.
  foreach(qm qt_ru qtbase_ru qtmultimedia_ru)
    list(APPEND translations "/usr/share/qt6/translations/${qm}.qm")
  endforeach()
endif()

# The licences of what the folder ships, each from the Debian package its
# part comes from, and the licence texts they refer to.
set(licenses
  "${CMAKE_SOURCE_DIR}/LICENSE|GPL-3.txt"
  "/usr/share/common-licenses/LGPL-3|LGPL-3.txt"
  "/usr/share/doc/libqt6core6/copyright|Qt.txt"
  "/usr/share/doc/libjpeg62-turbo/copyright|libjpeg-turbo.txt"
  "/usr/share/doc/gcc-mingw-w64-x86-64-posix-runtime/copyright|GCC-runtime.txt"
  "/usr/share/doc/mingw-w64-x86-64-dev/copyright|MinGW-w64.txt")
if(MATNAT_VIEWER)
  list(APPEND licenses "/usr/share/doc/libqt6charts6/copyright|Qt-Charts.txt")
endif()

set(deploy_dir "${CMAKE_BINARY_DIR}/deploy/Matnat")
set(deploy_config "${CMAKE_BINARY_DIR}/deploy-config.cmake")
file(GENERATE OUTPUT "${deploy_config}" CONTENT "set(OUT \"${deploy_dir}\")
set(PROGRAMS \"${programs}\")
set(QT_PREFIX \"${QT6_INSTALL_PREFIX}\")
set(SEARCH_DIRS \"${search_dirs}\")
set(OBJDUMP \"${MATNAT_OBJDUMP}\")
set(STRIP \"${MATNAT_STRIP}\")
set(WINE_DLL_DIR \"/usr/lib/x86_64-linux-gnu/wine/x86_64-windows\")
set(TRANSLATIONS \"${translations}\")
set(PLUGINS \"${plugins}\")
set(LICENSES \"${licenses}\")
set(VIEWER_FILES \"${viewer_files}\")
")
add_custom_target(deploy
  COMMAND ${CMAKE_COMMAND} -DCONFIG=${deploy_config} -P "${CMAKE_SOURCE_DIR}/cmake/windows-deploy.cmake"
  DEPENDS ${program_targets}
  COMMENT "Deploy folder ${deploy_dir}"
  VERBATIM)

set(zip "${CMAKE_BINARY_DIR}/matnat-${PROJECT_VERSION}-windows-x64.zip")
add_custom_target(zip
  COMMAND ${CMAKE_COMMAND} -E rm -f "${zip}"
  COMMAND ${CMAKE_COMMAND} -E tar cf "${zip}" --format=zip Matnat
  WORKING_DIRECTORY "${CMAKE_BINARY_DIR}/deploy"
  DEPENDS deploy
  COMMENT "Zip ${zip}"
  VERBATIM)

set(installer "${CMAKE_BINARY_DIR}/matnat-${PROJECT_VERSION}-setup.exe")
add_custom_target(installer
  COMMAND ${CMAKE_COMMAND} -DDEPLOY=${deploy_dir} -DOUTFILE=${installer} -DVERSION=${PROJECT_VERSION}
          -DMAKENSIS=${MATNAT_MAKENSIS} -DNSI=${CMAKE_SOURCE_DIR}/packaging/windows/matnat.nsi
          -DNOTICE=${CMAKE_SOURCE_DIR}/packaging/windows/license-notice.txt
          -DLICENSE=${CMAKE_SOURCE_DIR}/LICENSE -DWORK=${CMAKE_BINARY_DIR}/installer
          -DVIEWER_FILES=${viewer_files}
          -P "${CMAKE_SOURCE_DIR}/cmake/windows-installer.cmake"
  DEPENDS deploy
  COMMENT "Installer ${installer}"
  VERBATIM)
