; The Windows setup program of inetsource, made by makensis on Linux (the `installer`
; target of a 64-bit Windows build; scripts/package runs it). makensis is given:
;   VERSION   the project's version
;   LISTS     the folder of the file lists made by installer_files.cmake
;   LICENSE   the licence shown before installing
;   OUTFILE   the setup program to write
; On 64-bit Windows the 64-bit files go into Program Files, the 32-bit ones into Program
; Files (x86), each DLL registered by the regsvr32 of its own width; on 32-bit Windows
; the 32-bit files alone go into Program Files. The uninstaller undoes all of it. A
; registration that fails undoes the installation and fails it: the setup program's exit
; code is then 2, in silent mode (/S) too.
Unicode true
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include LogicLib.nsh
!include x64.nsh
!include "${LISTS}/sizes.nsh"

!define PRODUCT inetsource
!define PUBLISHER "The inetsource developers"
!define CLSID "{F07F3D71-F0B7-476C-A415-A8C33BF5B856}"
; Where the filter mapper keeps the filters registered with it.
!define MAPPER_INSTANCES "Software\Classes\CLSID\{083863F1-70DE-11D0-BD40-00A0C911CE86}\Instance"
!define CLASS_KEY "Software\Classes\CLSID\${CLSID}"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"

Name "inetsource ${VERSION}"
OutFile "${OUTFILE}"
BrandingText "inetsource ${VERSION}"
LicenseData "${LICENSE}"
ShowInstDetails show
ShowUninstDetails show
; A file that cannot be written fails the installation; it is never skipped.
AllowSkipFiles off

VIProductVersion "${VERSION}.0"
VIAddVersionKey ProductName "inetsource"
VIAddVersionKey ProductVersion "${VERSION}"
VIAddVersionKey FileVersion "${VERSION}.0"
VIAddVersionKey CompanyName "${PUBLISHER}"
VIAddVersionKey FileDescription "inetsource ${VERSION} setup"
VIAddVersionKey LegalCopyright "MIT licence"

Page license
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Var Dir32      ; the folder of the 32-bit files
Var Dir64      ; the folder of the 64-bit files; empty on 32-bit Windows
Var Regsvr32   ; the regsvr32 of the 32-bit files: SysWOW64's on 64-bit Windows
Var Failure    ; what went wrong, in words, or empty

; The folders and the registry view, the same for the installer and the uninstaller.
!macro FoldersFunction un
  Function ${un}Folders
    ${If} ${RunningX64}
      StrCpy $Dir64 "$PROGRAMFILES64\${PRODUCT}"
      StrCpy $Dir32 "$PROGRAMFILES32\${PRODUCT}"
      StrCpy $Regsvr32 "$WINDIR\SysWOW64\regsvr32.exe"
      ; The Add/Remove Programs entry of a 64-bit system is in its 64-bit view.
      SetRegView 64
    ${Else}
      StrCpy $Dir64 ""
      StrCpy $Dir32 "$PROGRAMFILES\${PRODUCT}"
      StrCpy $Regsvr32 "$SYSDIR\regsvr32.exe"
    ${EndIf}
  FunctionEnd
!macroend
!insertmacro FoldersFunction ""
!insertmacro FoldersFunction "un."

; Runs regsvr32 silently: ${Regsvr} EXE ARGS DLL WIDTH leaves its exit code in $R0 ("not
; started" when it could not be run). WIDTH 64 runs it outside the file system
; redirection of this 32-bit program, so that System32 is the 64-bit one.
!macro Regsvr EXE ARGS DLL WIDTH
  StrCpy $R0 "not started"
  ClearErrors
  ${If} ${WIDTH} == 64
    ${DisableX64FSRedirection}
  ${EndIf}
  ExecWait '"${EXE}" ${ARGS} "${DLL}"' $R0
  ${If} ${Errors}
    StrCpy $R0 "not started"
  ${EndIf}
  ${If} ${WIDTH} == 64
    ${EnableX64FSRedirection}
  ${EndIf}
!macroend
!define Regsvr "!insertmacro Regsvr"

; regsvr32's exit code ($R0) in words ($R1).
!macro RegsvrWordsFunction un
  Function ${un}RegsvrWords
    ${If} $R0 == "not started"
      StrCpy $R1 "regsvr32 could not be started"
    ${ElseIf} $R0 == 3
      StrCpy $R1 "the DLL could not be loaded"
    ${ElseIf} $R0 == 4
      StrCpy $R1 "the DLL has no registration entry point"
    ${ElseIf} $R0 == 5
      StrCpy $R1 "the DLL's registration function failed"
    ${Else}
      StrCpy $R1 "regsvr32 ended with code $R0"
    ${EndIf}
  FunctionEnd
!macroend
!insertmacro RegsvrWordsFunction ""
!insertmacro RegsvrWordsFunction "un."

; Unregisters the DLL of one width, in that width's registry view, if the registration is
; the one of this installation: a registration that names another copy of the DLL (a zip
; unpacked elsewhere and registered there) is left alone. When regsvr32 fails, the class
; key and the filter mapper's entry are deleted directly, so that no registration names a
; file about to be deleted; $Failure says so when that fails too.
!macro Unregister un DLL WIDTH EXE
  SetRegView ${WIDTH}
  ReadRegStr $R2 HKLM "${CLASS_KEY}\InprocServer32" ""
  ${If} $R2 == ""
    DetailPrint "The ${WIDTH}-bit filter is not registered."
  ${ElseIf} $R2 != "${DLL}"
    DetailPrint "The ${WIDTH}-bit filter is registered to another copy ($R2): left registered."
  ${Else}
    ${Regsvr} "${EXE}" "/u /s" "${DLL}" ${WIDTH}
    ${If} $R0 == 0
      DetailPrint "Unregistered the ${WIDTH}-bit filter (${DLL})."
    ${Else}
      Call ${un}RegsvrWords
      DetailPrint "Unregistering the ${WIDTH}-bit filter failed ($R1): deleting its keys directly."
      DeleteRegKey HKLM "${MAPPER_INSTANCES}\${CLSID}"
      ClearErrors
      DeleteRegKey HKLM "${CLASS_KEY}"
      ${If} ${Errors}
        StrCpy $Failure "the ${WIDTH}-bit filter's registration could not be removed ($R1)"
      ${EndIf}
    ${EndIf}
  ${EndIf}
  ${If} ${RunningX64}
    SetRegView 64
  ${Else}
    SetRegView 32
  ${EndIf}
!macroend

; Unregisters and deletes everything an installation put in place, and its entry. What
; is not there is passed over, so it also undoes an installation that stopped half-way.
!macro RemoveFunction un
  Function ${un}RemoveInstallation
    ${If} $Dir64 != ""
      !insertmacro Unregister "${un}" "$Dir64\inetsource.dll" 64 "$WINDIR\System32\regsvr32.exe"
    ${EndIf}
    !insertmacro Unregister "${un}" "$Dir32\inetsource.dll" 32 $Regsvr32
    ; Out of the folders first: a process's current folder cannot be removed.
    SetOutPath "$TEMP"
    !include "${LISTS}/remove_shared.nsh"
    ${If} $Dir64 != ""
      !include "${LISTS}/remove_x64.nsh"
    ${EndIf}
    !include "${LISTS}/remove_x86.nsh"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    RMDir "$Dir32"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
  FunctionEnd
!macroend
!insertmacro RemoveFunction ""
!insertmacro RemoveFunction "un."

; Registers the DLL of one width; on failure undoes the whole installation and fails it.
!macro RegisterOrFail DLL EXE WIDTH
  ${Regsvr} "${EXE}" "/s" "${DLL}" ${WIDTH}
  ${If} $R0 != 0
    Call RegsvrWords
    StrCpy $Failure "Registering the ${WIDTH}-bit filter (${DLL}) failed: $R1."
    DetailPrint "$Failure"
    Call RemoveInstallation
    MessageBox MB_OK|MB_ICONSTOP "$Failure$\r$\nNothing was installed." /SD IDOK
    SetErrorLevel 2
    Abort "$Failure"
  ${EndIf}
  DetailPrint "Registered the ${WIDTH}-bit filter (${DLL})."
!macroend

Function .onInit
  Call Folders
  ${If} ${RunningX64}
    StrCpy $INSTDIR $Dir64
  ${Else}
    StrCpy $INSTDIR $Dir32
  ${EndIf}
FunctionEnd

; A file that could not be written (or a cancel) leaves nothing half installed.
Function .onInstFailed
  Call RemoveInstallation
FunctionEnd

Section "inetsource"
  StrCpy $Failure ""
  !include "${LISTS}/install_shared.nsh"
  ${If} $Dir64 != ""
    !include "${LISTS}/install_x64.nsh"
  ${EndIf}
  !include "${LISTS}/install_x86.nsh"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ${If} $Dir64 != ""
    !insertmacro RegisterOrFail "$Dir64\inetsource.dll" "$WINDIR\System32\regsvr32.exe" 64
  ${EndIf}
  !insertmacro RegisterOrFail "$Dir32\inetsource.dll" $Regsvr32 32

  IntOp $0 ${SIZE_KIB_shared} + ${SIZE_KIB_x86}
  ${If} $Dir64 != ""
    IntOp $0 $0 + ${SIZE_KIB_x64}
  ${EndIf}
  WriteRegStr HKLM "${UNINSTALL_KEY}" DisplayName "inetsource"
  WriteRegStr HKLM "${UNINSTALL_KEY}" DisplayVersion "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" Publisher "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" UninstallString '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" QuietUninstallString '"$INSTDIR\uninstall.exe" /S'
  WriteRegStr HKLM "${UNINSTALL_KEY}" InstallLocation "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" DisplayIcon "$INSTDIR\uninstall.exe"
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" EstimatedSize $0
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" NoModify 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" NoRepair 1
SectionEnd

Function un.onInit
  Call un.Folders
FunctionEnd

Section "Uninstall"
  StrCpy $Failure ""
  Call un.RemoveInstallation
  ${If} $Failure != ""
    MessageBox MB_OK|MB_ICONSTOP "Uninstalling inetsource: $Failure." /SD IDOK
    SetErrorLevel 2
  ${EndIf}
SectionEnd
