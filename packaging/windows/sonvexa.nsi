; Sonvexa setup: the 64-bit and the 32-bit library with their programs, the ASIO driver
; registered in both registry views, the Winamp plug-in, the SDK, Start menu entries and an
; uninstaller that takes all of it away again (but the user's stream table).
;
; makensis -DVERSION=1.1.0 -DBUILD32=build/win32 -DBUILD64=build/win64 -DSOURCE=. \
;          -DOUTFILE=sonvexa-setup-1.1.0.exe packaging/windows/sonvexa.nsi
; Silent: sonvexa-setup-1.1.0.exe /S [/D=C:\Folder]   (/D= is the 64-bit folder; the 32-bit
; files then go to its subfolder x86, as they do on a 64-bit Windows when the folder was chosen).

Unicode true
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include MUI2.nsh
!include x64.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include WordFunc.nsh
!include Sections.nsh
!include WinMessages.nsh

!define PRODUCT "Sonvexa"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Sonvexa"
!define ENVIRONMENT_KEY "SYSTEM\CurrentControlSet\Control\Session Manager\Environment"
!define DRIVER_NAME "ASIO/Sonvexa-Gateway"

Name "${PRODUCT} ${VERSION}"
Caption "${PRODUCT} ${VERSION} Setup"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT} ${VERSION} setup"
VIAddVersionKey "CompanyName" "${PRODUCT}"
VIAddVersionKey "LegalCopyright" "The Sonvexa developers"

Var Dir32        ; where the 32-bit files go
Var WinampDir    ; Winamp's folder, as found in the registry or chosen
Var PluginFile   ; the plug-in as installed, for the uninstaller

!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_SMALLDESC
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
; Winamp's folder: shown only when the plug-in is to be installed.
!define MUI_PAGE_HEADER_TEXT "Winamp's folder"
!define MUI_PAGE_HEADER_SUBTEXT "The input plug-in goes into the Plugins folder of Winamp."
!define MUI_DIRECTORYPAGE_TEXT_TOP "Setup copies the 32-bit in_Sonvexa.dll into the Plugins folder of this Winamp. Go back and untick the Winamp plug-in to skip it."
!define MUI_DIRECTORYPAGE_TEXT_DESTINATION "Winamp's folder"
!define MUI_DIRECTORYPAGE_VARIABLE $WinampDir
!define MUI_PAGE_CUSTOMFUNCTION_PRE WinampPagePre
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; regsvr32 of one DLL with the system's regsvr32 of the DLL's own kind; $0 = its exit code.
!macro RunRegsvr32 BITS ARGS FILE
  ${If} "${BITS}" == "64"
    ${DisableX64FSRedirection}
    ExecWait '"$WINDIR\System32\regsvr32.exe" ${ARGS} "${FILE}"' $0
    ${EnableX64FSRedirection}
  ${Else}
    ExecWait '"$SYSDIR\regsvr32.exe" ${ARGS} "${FILE}"' $0
  ${EndIf}
!macroend

; The programs of one build, into the current output folder.
!macro InstallBuild BUILD
  File "${BUILD}\in_Sonvexa.dll"
  File "${BUILD}\Sonvexa_Test_Client.exe"
  File "${BUILD}\sonvexa.exe"
  File "${BUILD}\Sonvexa_Control_Panel.exe"
!macroend

!macro RemoveBuild DIR
  Delete "${DIR}\in_Sonvexa.dll"
  Delete "${DIR}\Sonvexa_Test_Client.exe"
  Delete "${DIR}\sonvexa.exe"
  Delete "${DIR}\Sonvexa_Control_Panel.exe"
!macroend

Section "Library, tools and ASIO driver" SecCore
  SectionIn RO
  Call SetDir32
  ${If} ${RunningX64}
    SetOutPath "$INSTDIR"
    !insertmacro InstallBuild "${BUILD64}"
  ${EndIf}
  SetOutPath "$Dir32"
  !insertmacro InstallBuild "${BUILD32}"
  SetOutPath "$INSTDIR"
  File /oname=README.md "${SOURCE}\README.md"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; The driver, so that 64-bit and 32-bit ASIO hosts both list it.
  ${If} ${RunningX64}
    !insertmacro RunRegsvr32 64 "/s" "$INSTDIR\in_Sonvexa.dll"
    ${If} $0 != 0
      DetailPrint "The 64-bit ASIO driver could not be registered (regsvr32: $0)."
      MessageBox MB_OK|MB_ICONEXCLAMATION "The 64-bit ASIO driver could not be registered (regsvr32 ended with $0)." /SD IDOK
    ${Else}
      DetailPrint "Registered ${DRIVER_NAME} for 64-bit ASIO hosts."
    ${EndIf}
  ${EndIf}
  !insertmacro RunRegsvr32 32 "/s" "$Dir32\in_Sonvexa.dll"
  ${If} $0 != 0
    DetailPrint "The 32-bit ASIO driver could not be registered (regsvr32: $0)."
    MessageBox MB_OK|MB_ICONEXCLAMATION "The 32-bit ASIO driver could not be registered (regsvr32 ended with $0)." /SD IDOK
  ${Else}
    DetailPrint "Registered ${DRIVER_NAME} for 32-bit ASIO hosts."
  ${EndIf}

  ; Start menu, for every user.
  CreateDirectory "$SMPROGRAMS\${PRODUCT}"
  ${If} ${RunningX64}
    CreateShortcut "$SMPROGRAMS\${PRODUCT}\Sonvexa control panel.lnk" "$INSTDIR\Sonvexa_Control_Panel.exe"
  ${Else}
    CreateShortcut "$SMPROGRAMS\${PRODUCT}\Sonvexa control panel.lnk" "$Dir32\Sonvexa_Control_Panel.exe"
  ${EndIf}
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\Uninstall Sonvexa.lnk" "$INSTDIR\uninstall.exe"

  ; Add/Remove Programs, and what the uninstaller needs to know.
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT} ${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Install32Location" "$Dir32"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "SDK: header, import libraries, guide and examples" SecSdk
  SetOutPath "$INSTDIR\SDK\include"
  File "${SOURCE}\include\sonvexa.h"
  SetOutPath "$INSTDIR\SDK\lib\win32"
  File "${BUILD32}\lib\libin_Sonvexa.dll.a"
  ${If} ${RunningX64}
    SetOutPath "$INSTDIR\SDK\lib\win64"
    File "${BUILD64}\lib\libin_Sonvexa.dll.a"
  ${EndIf}
  SetOutPath "$INSTDIR\SDK\docs"
  File "${SOURCE}\docs\integrating.md"
  SetOutPath "$INSTDIR\SDK\examples"
  File "${SOURCE}\examples\*.c"
  File "${SOURCE}\examples\CMakeLists.txt"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\Sonvexa documentation.lnk" "$INSTDIR\SDK\docs"
SectionEnd

Section "Winamp input plug-in" SecWinamp
  ${If} $WinampDir == ""
    DetailPrint "Winamp was not found: the input plug-in was not installed. Copy $Dir32\in_Sonvexa.dll into Winamp's Plugins folder by hand."
    Return
  ${EndIf}
  ${IfNot} ${FileExists} "$WinampDir\*.*"
    DetailPrint "Winamp's folder $WinampDir does not exist: the input plug-in was not installed."
    Return
  ${EndIf}
  SetOutPath "$WinampDir\Plugins"
  File "${BUILD32}\in_Sonvexa.dll"
  StrCpy $PluginFile "$WinampDir\Plugins\in_Sonvexa.dll"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "WinampPlugin" "$PluginFile"
  DetailPrint "Installed the Winamp input plug-in into $WinampDir\Plugins."
SectionEnd

Section /o "Add the sonvexa tool to PATH" SecPath
  ReadRegStr $1 HKLM "${ENVIRONMENT_KEY}" "Path"
  ; A path longer than this setup can hold would come back cut: leave it alone.
  StrLen $2 $1
  IntOp $2 $2 + 300
  ${If} $2 >= ${NSIS_MAX_STRLEN}
    DetailPrint "PATH is too long for this setup to change safely: add $INSTDIR by hand."
    Return
  ${EndIf}
  ${WordFind} "$1" ";$INSTDIR" "E+1{" $3
  ${If} ${Errors}
    ${If} $1 == ""
      StrCpy $1 "$INSTDIR"
    ${Else}
      StrCpy $1 "$1;$INSTDIR"
    ${EndIf}
    WriteRegExpandStr HKLM "${ENVIRONMENT_KEY}" "Path" "$1"
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "PathAdded" 1
    SendMessage ${HWND_BROADCAST} ${WM_WININICHANGE} 0 "STR:Environment" /TIMEOUT=5000
    DetailPrint "Added $INSTDIR to PATH."
  ${EndIf}
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecCore} "in_Sonvexa.dll, Sonvexa_Test_Client, sonvexa and the control panel (64-bit and 32-bit), and the ASIO driver ${DRIVER_NAME} for 64-bit and 32-bit hosts."
  !insertmacro MUI_DESCRIPTION_TEXT ${SecSdk} "For programmers: sonvexa.h, the import libraries, the integration guide and the examples."
  !insertmacro MUI_DESCRIPTION_TEXT ${SecWinamp} "The 32-bit in_Sonvexa.dll in Winamp's Plugins folder: Winamp plays audi://<stream ID>."
  !insertmacro MUI_DESCRIPTION_TEXT ${SecPath} "Adds the folder of the sonvexa tool to the system's PATH."
!insertmacro MUI_FUNCTION_DESCRIPTION_END

; Winamp keeps its folder as the default value of its key; its uninstaller entry names its
; uninstaller, in the folder. Winamp is a 32-bit program: the 32-bit view.
Function FindWinamp
  StrCpy $WinampDir ""
  ReadRegStr $0 HKCU "Software\Winamp" ""
  ${If} $0 == ""
    ReadRegStr $0 HKLM "Software\Winamp" ""
  ${EndIf}
  ${If} $0 == ""
    ReadRegStr $1 HKLM "Software\Microsoft\Windows\CurrentVersion\Uninstall\Winamp" "UninstallString"
    ${If} $1 != ""
      ${WordReplace} "$1" '"' "" "+" $1
      ${GetParent} "$1" $0
    ${EndIf}
  ${EndIf}
  ${If} $0 != ""
  ${AndIf} ${FileExists} "$0\*.*"
    StrCpy $WinampDir $0
  ${EndIf}
FunctionEnd

Function WinampPagePre
  ${IfNot} ${SectionIsSelected} ${SecWinamp}
    Abort
  ${EndIf}
FunctionEnd

Function .onInit
  SetShellVarContext all
  Call FindWinamp
  ${If} ${RunningX64}
    SetRegView 64
  ${Else}
    ; Only the 32-bit build on a 32-bit Windows, in the one Program Files.
    StrCpy $INSTDIR "$PROGRAMFILES\${PRODUCT}"
  ${EndIf}
FunctionEnd

; The 32-bit folder follows the chosen one: Program Files (x86) beside the default, else a
; subfolder of the chosen folder.
Function SetDir32
  ${If} ${RunningX64}
    ${If} $INSTDIR == "$PROGRAMFILES64\${PRODUCT}"
      StrCpy $Dir32 "$PROGRAMFILES32\${PRODUCT}"
    ${Else}
      StrCpy $Dir32 "$INSTDIR\x86"
    ${EndIf}
  ${Else}
    StrCpy $Dir32 "$INSTDIR"
  ${EndIf}
FunctionEnd

; ---------------------------------------------------------------- uninstaller

!define STREAM_TABLE_NOTE "Your stream table SONVEXA_DLLS.INI stays where the library keeps it (your local application data folder, Sonvexa); delete it by hand if you no longer need it."

Function un.onInit
  SetShellVarContext all
  ${If} ${RunningX64}
    SetRegView 64
  ${EndIf}
FunctionEnd

Section "Uninstall"
  ReadRegStr $Dir32 HKLM "${UNINSTALL_KEY}" "Install32Location"
  ${If} $Dir32 == ""
    StrCpy $Dir32 "$INSTDIR"
  ${EndIf}
  ; The driver first, while its DLLs are still there to unregister themselves.
  ${If} ${RunningX64}
  ${AndIf} ${FileExists} "$INSTDIR\in_Sonvexa.dll"
    !insertmacro RunRegsvr32 64 "/u /s" "$INSTDIR\in_Sonvexa.dll"
    DetailPrint "Unregistered the 64-bit ASIO driver (regsvr32: $0)."
  ${EndIf}
  ${If} ${FileExists} "$Dir32\in_Sonvexa.dll"
    !insertmacro RunRegsvr32 32 "/u /s" "$Dir32\in_Sonvexa.dll"
    DetailPrint "Unregistered the 32-bit ASIO driver (regsvr32: $0)."
  ${EndIf}

  ReadRegStr $PluginFile HKLM "${UNINSTALL_KEY}" "WinampPlugin"
  ${If} $PluginFile != ""
    Delete "$PluginFile"
  ${EndIf}

  ReadRegDWORD $1 HKLM "${UNINSTALL_KEY}" "PathAdded"
  ${If} $1 == 1
    ReadRegStr $1 HKLM "${ENVIRONMENT_KEY}" "Path"
    StrLen $2 $1
    IntOp $2 $2 + 300
    ${If} $2 < ${NSIS_MAX_STRLEN}
      ${WordReplace} "$1" ";$INSTDIR" "" "+" $3
      ${If} $3 == "$INSTDIR"
        StrCpy $3 ""
      ${EndIf}
      WriteRegExpandStr HKLM "${ENVIRONMENT_KEY}" "Path" "$3"
      SendMessage ${HWND_BROADCAST} ${WM_WININICHANGE} 0 "STR:Environment" /TIMEOUT=5000
    ${Else}
      DetailPrint "PATH is too long for this uninstaller to change safely: remove $INSTDIR from it by hand."
    ${EndIf}
  ${EndIf}

  !insertmacro RemoveBuild "$INSTDIR"
  !insertmacro RemoveBuild "$Dir32"
  Delete "$INSTDIR\README.md"
  Delete "$INSTDIR\SDK\include\sonvexa.h"
  Delete "$INSTDIR\SDK\lib\win32\libin_Sonvexa.dll.a"
  Delete "$INSTDIR\SDK\lib\win64\libin_Sonvexa.dll.a"
  Delete "$INSTDIR\SDK\docs\integrating.md"
  Delete "$INSTDIR\SDK\examples\*.c"
  Delete "$INSTDIR\SDK\examples\CMakeLists.txt"
  RMDir "$INSTDIR\SDK\include"
  RMDir "$INSTDIR\SDK\lib\win32"
  RMDir "$INSTDIR\SDK\lib\win64"
  RMDir "$INSTDIR\SDK\lib"
  RMDir "$INSTDIR\SDK\docs"
  RMDir "$INSTDIR\SDK\examples"
  RMDir "$INSTDIR\SDK"
  Delete "$SMPROGRAMS\${PRODUCT}\Sonvexa control panel.lnk"
  Delete "$SMPROGRAMS\${PRODUCT}\Sonvexa documentation.lnk"
  Delete "$SMPROGRAMS\${PRODUCT}\Uninstall Sonvexa.lnk"
  RMDir "$SMPROGRAMS\${PRODUCT}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$Dir32"
  RMDir "$INSTDIR"
  ; The drivers' common key, when the driver was the last one in it.
  DeleteRegKey /ifempty HKLM "Software\ASIO"
  ${If} ${RunningX64}
    SetRegView 32
    DeleteRegKey /ifempty HKLM "Software\ASIO"
    SetRegView 64
  ${EndIf}
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  DetailPrint "${STREAM_TABLE_NOTE}"
  ${IfNot} ${Silent}
    MessageBox MB_OK|MB_ICONINFORMATION "${STREAM_TABLE_NOTE}"
  ${EndIf}
SectionEnd
