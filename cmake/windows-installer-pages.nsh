; The installer's own pages and steps, included into CPack's NSIS script: bin\ on the user's
; PATH, and one scale's Windows service (kav-setup.com --install-service), which the
; uninstaller removes again. Silent installs take the same choices from the command line:
;   /NOPATH   leave the PATH alone
;   /SERVICE=NAME [/SERVICEFOLDER=DIR]   install the service kav-setup-NAME working in DIR
!include nsDialogs.nsh
!include LogicLib.nsh
!include FileFunc.nsh

; The services this installer made, each a value NAME = its folder, so the uninstaller removes
; them. Beside the key CPack's uninstaller deletes, which is read before that.
!define KAV_SERVICES_KEY "Software\KAV\kav-setup\Services"

Var kavAddPath
Var kavPathBox
Var kavService
Var kavServiceName
Var kavServiceFolder
Var kavServiceBox
Var kavServiceNameField
Var kavServiceFolderField
Var kavServiceFolderButton
Var kavAdmin

Function kavReadChoices
  StrCpy $kavAddPath 1
  StrCpy $kavService 0
  StrCpy $kavServiceName "scale1"
  StrCpy $kavServiceFolder ""
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/NOPATH" $R1
  ${IfNot} ${Errors}
    StrCpy $kavAddPath 0
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/SERVICE=" $R1
  ${IfNot} ${Errors}
  ${AndIf} $R1 != ""
    StrCpy $kavService 1
    StrCpy $kavServiceName $R1
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/SERVICEFOLDER=" $R1
  ${IfNot} ${Errors}
    StrCpy $kavServiceFolder $R1
  ${EndIf}
  ; A service is installed by an administrator: an installer that runs with those rights does
  ; it itself, any other asks for them for that one step (Windows' elevation prompt).
  StrCpy $kavAdmin 0
  ClearErrors
  UserInfo::GetAccountType
  Pop $R1
  ${IfNot} ${Errors}
  ${AndIf} $R1 == "Admin"
    StrCpy $kavAdmin 1
  ${EndIf}
FunctionEnd

Function kavPathPage
  !insertmacro MUI_HEADER_TEXT "Command prompt" "kav-setup in any command prompt"
  nsDialogs::Create 1018
  Pop $R0
  ${NSD_CreateCheckbox} 0 0 100% 12u "Put the program's folder bin\ on my PATH (for me alone)"
  Pop $kavPathBox
  ${If} $kavAddPath == 1
    ${NSD_Check} $kavPathBox
  ${EndIf}
  ${NSD_CreateLabel} 0 20u 100% 36u "Then kav-setup --version, --read-out or --install-service \
      run in a new command prompt without the program's full path."
  Pop $R0
  nsDialogs::Show
FunctionEnd

Function kavPathPageLeave
  ${NSD_GetState} $kavPathBox $kavAddPath
  ${If} $kavAddPath == ${BST_CHECKED}
    StrCpy $kavAddPath 1
  ${Else}
    StrCpy $kavAddPath 0
  ${EndIf}
FunctionEnd

Function kavServiceToggled
  ${NSD_GetState} $kavServiceBox $R0
  ${If} $R0 == ${BST_CHECKED}
    EnableWindow $kavServiceNameField 1
    EnableWindow $kavServiceFolderField 1
    EnableWindow $kavServiceFolderButton 1
  ${Else}
    EnableWindow $kavServiceNameField 0
    EnableWindow $kavServiceFolderField 0
    EnableWindow $kavServiceFolderButton 0
  ${EndIf}
FunctionEnd

Function kavServiceBrowse
  ${NSD_GetText} $kavServiceFolderField $R0
  nsDialogs::SelectFolderDialog "The service's folder: its settings kav-com.xml, history, files \
      and log" $R0
  Pop $R0
  ${If} $R0 != "error"
    ${NSD_SetText} $kavServiceFolderField $R0
  ${EndIf}
FunctionEnd

Function kavServicePage
  !insertmacro MUI_HEADER_TEXT "Windows service" "A scale that is read without anyone logged on"
  nsDialogs::Create 1018
  Pop $R0
  ${NSD_CreateCheckbox} 0 0 100% 12u "Run a scale as the Windows service kav-setup-NAME"
  Pop $kavServiceBox
  ${NSD_OnClick} $kavServiceBox kavServiceToggled
  ${NSD_CreateLabel} 0 18u 20% 12u "NAME:"
  Pop $R0
  ${NSD_CreateText} 20% 16u 40% 12u $kavServiceName
  Pop $kavServiceNameField
  ${NSD_CreateLabel} 0 36u 20% 12u "Folder:"
  Pop $R0
  ${NSD_CreateDirRequest} 20% 34u 62% 12u $kavServiceFolder
  Pop $kavServiceFolderField
  ${NSD_CreateBrowseButton} 84% 33u 16% 14u "Browse..."
  Pop $kavServiceFolderButton
  ${NSD_OnClick} $kavServiceFolderButton kavServiceBrowse
  ${If} $kavAdmin == 1
    StrCpy $R1 ""
  ${Else}
    StrCpy $R1 " Installing it asks for an administrator's rights."
  ${EndIf}
  ${NSD_CreateLabel} 0 54u 100% 80u "The service starts with Windows and again after a failure, \
      as LocalService, and works in its folder (empty: %ProgramData%\kav-setup\NAME): put the \
      scale's settings kav-com.xml there and start it with net start kav-setup-NAME; its log is \
      kav-setup.log there.$R1 One service per scale, each with a folder of its own: more are \
      installed with kav-setup.com --install-service NAME --folder DIR. The uninstaller \
      removes the service made here."
  Pop $R0
  ${If} $kavService == 1
    ${NSD_Check} $kavServiceBox
  ${EndIf}
  Call kavServiceToggled
  nsDialogs::Show
FunctionEnd

Function kavServicePageLeave
  ${NSD_GetState} $kavServiceBox $R0
  ${NSD_GetText} $kavServiceNameField $kavServiceName
  ${NSD_GetText} $kavServiceFolderField $kavServiceFolder
  ${If} $R0 == ${BST_CHECKED}
    StrCpy $kavService 1
    ${If} $kavServiceName == ""
      MessageBox MB_OK|MB_ICONEXCLAMATION "The service needs a NAME (letters, digits, - and _)."
      Abort
    ${EndIf}
  ${Else}
    StrCpy $kavService 0
  ${EndIf}
FunctionEnd

; Pushes 1 when the service kav-setup-<$R9> is registered with the service manager, else 0.
; Asking needs no administrator.
!macro kavServiceExists un
Function ${un}kavServiceExists
  System::Call 'advapi32::OpenSCManagerW(p 0, p 0, i 1) p .R7'
  System::Call 'advapi32::OpenServiceW(p R7, w "kav-setup-$R9", i 4) p .R8'
  ${If} $R8 != 0
    System::Call 'advapi32::CloseServiceHandle(p R8)'
    StrCpy $R8 1
  ${Else}
    StrCpy $R8 0
  ${EndIf}
  System::Call 'advapi32::CloseServiceHandle(p R7)'
  Push $R8
FunctionEnd
!macroend
!insertmacro kavServiceExists ""
!insertmacro kavServiceExists "un."

; Runs kav-setup.com with <$R0>: here, its output in the details, when the installer has an
; administrator's rights; else through Windows' elevation prompt.
!macro kavRunElevated un
Function ${un}kavRunElevated
  ${If} $kavAdmin == 1
    nsExec::ExecToLog '"$INSTDIR\bin\kav-setup.com" $R0'
    Pop $R1
  ${Else}
    ExecShellWait "runas" "$INSTDIR\bin\kav-setup.com" $R0 SW_SHOWMINIMIZED
  ${EndIf}
FunctionEnd
!macroend
!insertmacro kavRunElevated ""
!insertmacro kavRunElevated "un."

; bin\ appended to the user's own PATH (HKCU\Environment), unless it is on it already. A PATH
; longer than this installer reads is left as it is, and said so.
Function kavAddToUserPath
  ${If} $kavAddPath != 1
    Return
  ${EndIf}
  StrCpy $R2 "$INSTDIR\bin"
  ClearErrors
  ReadRegStr $R0 HKCU "Environment" "Path"
  ${If} ${Errors}
    ; Missing, or too long to read: only a missing one may be written afresh.
    StrCpy $R3 0
    StrCpy $R4 0
    ${Do}
      EnumRegValue $R5 HKCU "Environment" $R3
      ${If} $R5 == ""
        ${ExitDo}
      ${EndIf}
      ${If} $R5 == "Path"
        StrCpy $R4 1
      ${EndIf}
      IntOp $R3 $R3 + 1
    ${Loop}
    ${If} $R4 == 1
      DetailPrint "Your PATH is too long for the installer: add $R2 to it yourself"
      MessageBox MB_OK|MB_ICONEXCLAMATION "Your PATH is too long for the installer to change; \
          add $R2 to it yourself." /SD IDOK
      Return
    ${EndIf}
    StrCpy $R0 ""
  ${EndIf}
  Push ";$R0;"
  Push ";$R2;"
  Call StrStr
  Pop $R3
  ${If} $R3 != ""
    DetailPrint "$R2 is on your PATH already"
    Return
  ${EndIf}
  ${If} $R0 == ""
    StrCpy $R0 $R2
  ${Else}
    StrCpy $R0 "$R0;$R2"
  ${EndIf}
  WriteRegExpandStr HKCU "Environment" "Path" $R0
  SendMessage ${HWND_BROADCAST} ${WM_WININICHANGE} 0 "STR:Environment" /TIMEOUT=5000
  DetailPrint "$R2 put on your PATH (new command prompts find kav-setup)"
FunctionEnd

; The service chosen on its page (or with /SERVICE=), installed once the program is in place.
; One that could not be installed is said so, and the installer's exit code is 1.
Function kavInstallService
  ${If} $kavService != 1
    Return
  ${EndIf}
  StrCpy $R0 "--install-service $kavServiceName"
  ${If} $kavServiceFolder != ""
    StrCpy $R0 '$R0 --folder "$kavServiceFolder"'
  ${EndIf}
  StrCpy $R9 $kavServiceName
  Call kavServiceExists
  Pop $R2
  ${If} $R2 == 1
    DetailPrint "The service kav-setup-$kavServiceName is there already: left as it is"
    Return
  ${EndIf}
  Call kavRunElevated
  Call kavServiceExists
  Pop $R2
  ${If} $R2 == 1
    WriteRegStr HKCU "${KAV_SERVICES_KEY}" $kavServiceName $kavServiceFolder
    DetailPrint "Service kav-setup-$kavServiceName installed: start it with net start \
        kav-setup-$kavServiceName"
  ${Else}
    DetailPrint "The service kav-setup-$kavServiceName was not installed"
    MessageBox MB_OK|MB_ICONEXCLAMATION "The service kav-setup-$kavServiceName was not \
        installed (see Show details); an administrator's command prompt installs it with \
        kav-setup.com --install-service $kavServiceName." /SD IDOK
    SetErrorLevel 1
  ${EndIf}
FunctionEnd

; Every service this installer made is stopped and removed before the program goes. One that
; stays (no administrator's rights given) stops the uninstall, so no service is left pointing
; at a program that is gone; one removed by hand meanwhile is skipped.
Function un.kavRemoveServices
  StrCpy $kavAdmin 0
  ClearErrors
  UserInfo::GetAccountType
  Pop $R1
  ${IfNot} ${Errors}
  ${AndIf} $R1 == "Admin"
    StrCpy $kavAdmin 1
  ${EndIf}
  StrCpy $R6 0
  ${Do}
    EnumRegValue $R9 HKCU "${KAV_SERVICES_KEY}" $R6
    ${If} $R9 == ""
      ${ExitDo}
    ${EndIf}
    Call un.kavServiceExists
    Pop $R2
    ${If} $R2 == 1
      StrCpy $R0 "--remove-service $R9"
      Call un.kavRunElevated
      Call un.kavServiceExists
      Pop $R2
    ${EndIf}
    ${If} $R2 == 1
      MessageBox MB_OK|MB_ICONSTOP "The service kav-setup-$R9 could not be removed: run the \
          uninstaller as administrator, or kav-setup.com --remove-service $R9 in an \
          administrator's command prompt first." /SD IDOK
      SetErrorLevel 1
      Quit
    ${EndIf}
    DetailPrint "Service kav-setup-$R9 removed; its folder stays"
    DeleteRegValue HKCU "${KAV_SERVICES_KEY}" $R9
    ; The values shift down as one goes: the same index again.
  ${Loop}
  DeleteRegKey /ifempty HKCU "${KAV_SERVICES_KEY}"
FunctionEnd
