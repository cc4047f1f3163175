; The Windows installer (makensis, from the windows build: see CMakeLists.txt for the defines).
; Per user, no administrator rights: %LOCALAPPDATA%\Programs\Quorvia, a Start-menu entry and an
; entry in installed apps. It stops before installing when the WebView2 runtime is missing.
; Uninstalling keeps the person's web-view data unless they tick the box; /S installs or
; uninstalls silently (an administrator's roll-out), keeping the data.
; A 64-bit installer for a 64-bit app (and Wine without its 32-bit half runs it).
Target amd64-unicode
!include MUI2.nsh

Name "Quorvia"
OutFile "${OUT_FILE}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\Quorvia"
SetCompressor /SOLID lzma
ManifestDPIAware true
BrandingText "Quorvia ${VERSION}"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Quorvia"
; The Evergreen runtime's client id, under which EdgeUpdate records the installed version.
!define RUNTIME_CLIENT "Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"

VIProductVersion "${VERSION_QUAD}"
VIAddVersionKey "ProductName" "Quorvia"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "Quorvia ${VERSION} setup"
VIAddVersionKey "CompanyName" "Quorvia"
VIAddVersionKey "LegalCopyright" "Quorvia"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_FINISHPAGE_RUN "$INSTDIR\quorvia.exe"
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!define MUI_COMPONENTSPAGE_TEXT_TOP "Quorvia is removed. Your data on this computer stays unless you tick the box."
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; Sets $0 to the installed runtime's version, or "" when there is none (EdgeUpdate writes
; "0.0.0.0" or nothing for a removed one). Per machine (either registry view) or per user.
!macro RuntimeVersion
  SetRegView 64
  ReadRegStr $0 HKLM "SOFTWARE\${RUNTIME_CLIENT}" "pv"
  SetRegView 32
  StrCmp $0 "" 0 +2
  ReadRegStr $0 HKLM "SOFTWARE\${RUNTIME_CLIENT}" "pv"
  SetRegView 64
  StrCmp $0 "" 0 +2
  ReadRegStr $0 HKCU "Software\${RUNTIME_CLIENT}" "pv"
  StrCmp $0 "0.0.0.0" 0 +2
  StrCpy $0 ""
!macroend

Function .onInit
  SetShellVarContext current
  !insertmacro RuntimeVersion
  StrCmp $0 "" 0 +4
  MessageBox MB_OK|MB_ICONSTOP "${NO_RUNTIME_TEXT}" /SD IDOK
  SetErrorLevel 3
  Abort
FunctionEnd

Section "Quorvia" main
  SectionIn RO
  SetOutPath "$INSTDIR"
  File "/oname=quorvia.exe" "${EXE}"
  File "/oname=WebView2Loader.dll" "${LOADER}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortCut "$SMPROGRAMS\Quorvia.lnk" "$INSTDIR\quorvia.exe" "" "$INSTDIR\quorvia.exe" 0
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Quorvia"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Quorvia"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\quorvia.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "URLInfoAbout" "${SERVICE_URL}"
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  SectionGetSize ${main} $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

Section "un.Quorvia" un_main
  SectionIn RO
  Delete "$SMPROGRAMS\Quorvia.lnk"
  Delete "$INSTDIR\quorvia.exe"
  Delete "$INSTDIR\WebView2Loader.dll"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd

; Not ticked unless the person ticks it; never in silent mode.
Section /o "un.Also remove my Quorvia data on this computer" un_data
  RMDir /r "$LOCALAPPDATA\${APP_ID}"
SectionEnd
