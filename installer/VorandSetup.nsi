; The setup program of the Vorand launcher: puts VorandLauncher.exe into a
; game folder of its own (by default under Program Files (x86)), sets the
; folder's rights as the launcher's first run sets them, adds the Start-menu
; entry (and a desktop shortcut when asked), registers the uninstaller in the
; system's list of programs and starts the launcher.
;
; makensis -DLAUNCHER=<VorandLauncher.exe> -DVERSION=<x.y.z> -DICON=<launcher.ico>
;          -DOUTFILE=<VorandSetup.exe> [-DCONFIG=<launcher.cfg>] VorandSetup.nsi

Unicode true
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh

!define PRODUCT "Vorand"
!define PUBLISHER "Vorand Online"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Vorand"
; In a folder of its own, which the launcher keeps: no clean rule for the game
; folder's own files (".exe", say) reaches it.
!define SETUP_FOLDER "vorand-setup"
!define UNINSTALLER "vorand-setup\uninstall.exe"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES32\${PRODUCT}"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} setup"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "LegalCopyright" "${PUBLISHER}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
; The language asked on the first page is remembered for the uninstaller.
!define MUI_LANGDLL_REGISTRY_ROOT HKLM
!define MUI_LANGDLL_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MUI_LANGDLL_REGISTRY_VALUENAME "InstallerLanguage"
!define MUI_LANGDLL_ALLLANGUAGES

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "$(StartGame)"
!define MUI_FINISHPAGE_RUN_FUNCTION StartLauncher
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; The game client's languages, in the launcher's order.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "French"
!insertmacro MUI_LANGUAGE "German"
!insertmacro MUI_LANGUAGE "Spanish"
!insertmacro MUI_LANGUAGE "Italian"
!insertmacro MUI_LANGUAGE "Portuguese"
!insertmacro MUI_LANGUAGE "Polish"
!insertmacro MUI_LANGUAGE "Romanian"
!insertmacro MUI_LANGUAGE "Greek"
!insertmacro MUI_LANGUAGE "Turkish"
!insertmacro MUI_LANGUAGE "Czech"
!insertmacro MUI_LANGUAGE "Danish"
!insertmacro MUI_LANGUAGE "Dutch"
!insertmacro MUI_LANGUAGE "Hungarian"
!insertmacro MUI_LANGUAGE "Russian"
!insertmacro MUI_RESERVEFILE_LANGDLL

!include "setup_texts.nsh"

Function .onInit
  SetShellVarContext all
  !insertmacro MUI_LANGDLL_DISPLAY
FunctionEnd

Function un.onInit
  SetShellVarContext all
  !insertmacro MUI_UNGETLANGUAGE
  ; The uninstaller lies in the game folder's setup folder.
  ${GetParent} "$INSTDIR" $INSTDIR
FunctionEnd

; The finish page starts the launcher through the shell, as the desktop user
; (not as the administrator account this setup may run under); the launcher
; asks for its own elevation there.
Function StartLauncher
  Exec '"$WINDIR\explorer.exe" "$INSTDIR\VorandLauncher.exe"'
FunctionEnd

Section "$(LauncherSection)" SecLauncher
  SectionIn RO
  SetOutPath "$INSTDIR"
  File "/oname=VorandLauncher.exe" "${LAUNCHER}"
!ifdef CONFIG
  ; The operator's settings; a player's own launcher.cfg from an earlier install stays.
  SetOverwrite off
  File "/oname=launcher.cfg" "${CONFIG}"
  SetOverwrite on
!endif
  CreateDirectory "$INSTDIR\${SETUP_FOLDER}"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  ; Closed to everyone but the administrators before anything is fetched into it.
  ExecWait '"$INSTDIR\VorandLauncher.exe" --set-rights' $0
  ${If} $0 != 0
    DetailPrint "$(RightsRefused)"
  ${EndIf}

  CreateDirectory "$SMPROGRAMS\${PRODUCT}"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk" "$INSTDIR\VorandLauncher.exe"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\$(UninstallEntry).lnk" "$INSTDIR\${UNINSTALLER}"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\VorandLauncher.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $1 $2 $3
  IntFmt $1 "0x%08X" $1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $1
SectionEnd

Section /o "$(DesktopShortcut)" SecDesktop
  CreateShortcut "$DESKTOP\${PRODUCT}.lnk" "$INSTDIR\VorandLauncher.exe"
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecLauncher} "$(LauncherSection)"
  !insertmacro MUI_DESCRIPTION_TEXT ${SecDesktop} "$(DesktopShortcut)"
!insertmacro MUI_FUNCTION_DESCRIPTION_END

; The launcher removes what it made (the listed game files, its downloads and
; state) and says whether anything else is left: the player's settings and
; files it does not know, which go only when the player agrees (silently: yes).
Section "Uninstall"
  ${If} ${FileExists} "$INSTDIR\VorandLauncher.exe"
    ExecWait '"$INSTDIR\VorandLauncher.exe" --uninstall' $0
    ${If} $0 == 1
      MessageBox MB_OK|MB_ICONEXCLAMATION "$(LauncherRunning)" /SD IDOK
      Abort
    ${EndIf}
    ${If} $0 == 3
      MessageBox MB_YESNO|MB_ICONQUESTION "$(RemoveRest)" /SD IDYES IDNO keep
      ExecWait '"$INSTDIR\VorandLauncher.exe" --uninstall --everything' $0
      keep:
    ${EndIf}
  ${EndIf}
  Delete "$INSTDIR\VorandLauncher.exe"
  Delete "$INSTDIR\launcher.log"
  Delete "$INSTDIR\launcher.lock"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR\${SETUP_FOLDER}"
  RMDir "$INSTDIR"

  Delete "$DESKTOP\${PRODUCT}.lnk"
  ; The entries' names follow the language of the install.
  Delete "$SMPROGRAMS\${PRODUCT}\*.lnk"
  RMDir "$SMPROGRAMS\${PRODUCT}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
