; SPDX-License-Identifier: GPL-3.0-or-later
; The Windows installer of the drill (and of the teacher's viewer where it is
; built). makensis gets from the build:
;   VERSION       the programs' version
;   OUTFILE       the installer to write
;   LICENSE_FILE  the licence page's text
;   FILES_NSH     the File lines of the deploy folder (install)
;   UNFILES_NSH   the matching Delete and RMDir lines (uninstall)
;   VIEWER        defined when matnat-diary.exe is in the deploy folder, with
;   VIEWER_FILES_NSH  the File lines of what only the viewer needs
; The viewer is a component off by default: a pupil's machine gets the drill
; alone (its diary holds every pupil's runs, which pupils need not browse); a
; teacher ticks it, or gives /VIEWER to a silent install.
; Silent install and uninstall: /S [/VIEWER] (with /D=FOLDER, last, for
; another folder).

Unicode true
; 64-bit installer and uninstaller: the programs are 64-bit, and so no 32-bit
; Windows layer is needed to run them.
Target amd64-unicode
SetCompressor /SOLID lzma

!include MUI2.nsh
!include LogicLib.nsh
!include x64.nsh
!include FileFunc.nsh
!include Sections.nsh

!define PRODUCT "Matnat"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Matnat"
!define DIARY "C:\matnat.txt"
; The Users group by its well-known SID: its name differs between the
; languages of Windows ("Пользователи" on a Russian one).
!define USERS_SID "*S-1-5-32-545"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
; The Program Files folder, the Start menu for all users, the uninstall entry
; and the diary's rights in C:\ all need an administrator.
RequestExecutionLevel admin
ShowInstDetails show
ShowUninstDetails show

!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_LICENSE "${LICENSE_FILE}"
!ifdef VIEWER
!insertmacro MUI_PAGE_COMPONENTS
!endif
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Russian"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_RUSSIAN} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_RUSSIAN} "FileDescription" "Установка ${PRODUCT}"
VIAddVersionKey /LANG=${LANG_RUSSIAN} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_RUSSIAN} "LegalCopyright" "GPL-3.0-or-later"

Function un.onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Section "Тест по математике" SecDrill
  SectionIn RO
  !include "${FILES_NSH}"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateDirectory "$SMPROGRAMS\${PRODUCT}"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\Тест по математике.lnk" "$INSTDIR\matnat.exe"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\Удалить ${PRODUCT}.lnk" "$INSTDIR\uninstall.exe"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "The matnat maintainers"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\matnat.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1

  ; A pupil's standard account may not create files in C:\, so the diary is
  ; made here, empty, where there is none; one that exists is left as it is.
  ${IfNot} ${FileExists} "${DIARY}"
    ClearErrors
    FileOpen $0 "${DIARY}" w
    ${If} ${Errors}
      DetailPrint "Не удалось создать ${DIARY}"
    ${Else}
      FileClose $0
      DetailPrint "Создан пустой дневник ${DIARY}"
    ${EndIf}
  ${EndIf}
  ; Every user may append to it (and the rights of a diary left from before
  ; are widened the same way; its text is not touched). Without that right
  ; a pupil's press of «Дневник» ends in «I/O error 103»: where icacls fails
  ; (or cannot be started), the administrator is told how to give it, and a
  ; silent install, which shows nothing, ends with exit status 3.
  nsExec::ExecToLog '"$SYSDIR\icacls.exe" "${DIARY}" /grant ${USERS_SID}:(M)'
  Pop $0
  DetailPrint "icacls: $0"
  ${If} $0 != "0"
    MessageBox MB_OK|MB_ICONEXCLAMATION "Не удалось дать пользователям право записывать в дневник ${DIARY} (icacls: $0): ученики не смогут сохранять в нём результаты.$\r$\n$\r$\nДайте это право от имени администратора:$\r$\nicacls ${DIARY} /grant ${USERS_SID}:(M)" /SD IDOK
    SetErrorLevel 3
  ${EndIf}
SectionEnd

!ifdef VIEWER
; The teacher's window on the diaries; its entry opens the machine's diary.
Section /o "Дневники учеников" SecViewer
  !include "${VIEWER_FILES_NSH}"
  SetOutPath "$INSTDIR"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\Дневники учеников.lnk" "$INSTDIR\matnat-diary.exe" '"${DIARY}"'
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecDrill} "Тренажёр для учеников и его дневник ${DIARY}."
  !insertmacro MUI_DESCRIPTION_TEXT ${SecViewer} "Программа учителя: таблица, сводка и графики дневников, экспорт в CSV и PDF, печать. Ставится на компьютер учителя."
!insertmacro MUI_FUNCTION_DESCRIPTION_END
!endif

Function .onInit
  SetRegView 64
  SetShellVarContext all
!ifdef VIEWER
  ; /VIEWER on the command line ticks the viewer (for a silent install).
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/VIEWER" $R1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SecViewer}
  ${EndIf}
!endif
FunctionEnd

Section "Uninstall"
  Delete "$SMPROGRAMS\${PRODUCT}\Тест по математике.lnk"
!ifdef VIEWER
  Delete "$SMPROGRAMS\${PRODUCT}\Дневники учеников.lnk"
!endif
  Delete "$SMPROGRAMS\${PRODUCT}\Удалить ${PRODUCT}.lnk"
  RMDir "$SMPROGRAMS\${PRODUCT}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  !include "${UNFILES_NSH}"
  Delete "$INSTDIR\uninstall.exe"
  ; Only an emptied folder goes: nothing the installer did not put there is
  ; removed, and the diary in C:\ stays.
  RMDir "$INSTDIR"
SectionEnd
