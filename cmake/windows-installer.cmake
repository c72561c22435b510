# `make windows-installer`: the Windows program as an NSIS installer through CPack,
# kav-setup-<version>-win64.exe. It installs for the user who runs it, without administrator
# rights: the program under %LOCALAPPDATA%\Programs\kav-setup (bin\ with the Qt and MinGW
# runtime DLLs beside kav-setup.exe, share\kav-setup\ with the catalogs and icon, where the tool
# looks for them beside its program), a Start-menu shortcut that starts it in
# %LOCALAPPDATA%\kav-setup (its settings, trace and files), and an uninstaller in the user's
# list of installed apps that leaves that folder alone. Two pages of its own offer bin\ on the
# user's PATH (on by default) and one scale's Windows service, which needs an administrator:
# an elevated installer installs it itself, any other asks Windows' elevation prompt for that
# step; the uninstaller removes the services it made.

# The Qt libraries and plugins the program loads: the Windows platform, the native style, the
# icon format of kav.ico.
set(qt_libraries)
foreach(library Qt6::Core Qt6::Gui Qt6::Widgets Qt6::SerialPort Qt6::Charts)
  # Qt Serial Port only where the program drives the line through it.
  if(library STREQUAL Qt6::SerialPort AND NOT TARGET kav_serial)
    continue()
  endif()
  if(TARGET ${library})
    list(APPEND qt_libraries ${library})
  endif()
endforeach()
foreach(library IN LISTS qt_libraries)
  install(FILES $<TARGET_FILE:${library}> DESTINATION ${CMAKE_INSTALL_BINDIR})
endforeach()
foreach(plugin platforms:QWindowsIntegrationPlugin styles:QWindowsVistaStylePlugin
               imageformats:QICOPlugin)
  string(REPLACE ":" ";" plugin "${plugin}")
  list(GET plugin 0 folder)
  list(GET plugin 1 target)
  if(NOT TARGET Qt6::Core)
    break()
  endif()
  if(NOT TARGET Qt6::${target})
    message(FATAL_ERROR "The Windows program needs the Qt plugin ${target}, which this Qt lacks")
  endif()
  install(FILES $<TARGET_FILE:Qt6::${target}> DESTINATION ${CMAKE_INSTALL_BINDIR}/${folder})
endforeach()

# Qt's German for its own texts (file dialog, context menus): the .qm files are the same on
# every system, so Debian's serve (qt6-translations-l10n); the program looks in translations\
# beside itself.
foreach(catalog qtbase_de.qm qtserialport_de.qm)
  if(NOT EXISTS /usr/share/qt6/translations/${catalog})
    message(FATAL_ERROR "Qt's translation ${catalog} is missing: apt-get install qt6-translations-l10n")
  endif()
  install(FILES /usr/share/qt6/translations/${catalog}
          DESTINATION ${CMAKE_INSTALL_BINDIR}/translations)
endforeach()

# The MinGW runtime that the Qt libraries and the program link, as the compiler finds it.
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                  OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${found}" OR NOT EXISTS "${found}")
    foreach(folder /usr/${CMAKE_CXX_COMPILER_TARGET}/lib /usr/x86_64-w64-mingw32/lib)
      if(EXISTS ${folder}/${dll})
        set(found ${folder}/${dll})
      endif()
    endforeach()
  endif()
  if(NOT EXISTS "${found}")
    message(FATAL_ERROR "The MinGW runtime ${dll} was not found")
  endif()
  install(FILES ${found} DESTINATION ${CMAKE_INSTALL_BINDIR})
endforeach()

# The libraries of MQTT (Paho with OpenSSL), of the spreadsheets (libxlsxwriter with zlib) and of
# the Modbus TCP server (libmodbus, which itself imports only Windows' own DLLs), as
# scripts/build-windows-libs put them beside Qt, and MinGW's zlib. open62541 is linked
# statically, but its encryption uses the same OpenSSL DLLs.
set(feature_dlls)
if(KAV_WITH_MQTT)
  list(APPEND feature_dlls libpaho-mqttpp3.dll libpaho-mqtt3as.dll)
endif()
if(KAV_WITH_MQTT OR KAV_WITH_OPCUA)
  list(APPEND feature_dlls libssl-3-x64.dll libcrypto-3-x64.dll)
endif()
if(KAV_WITH_SPREADSHEETS)
  list(APPEND feature_dlls libxlsxwriter.dll zlib1.dll)
endif()
if(KAV_WITH_MODBUS)
  list(APPEND feature_dlls libmodbus-5.dll)
endif()
foreach(dll IN LISTS feature_dlls)
  find_file(feature_dll_${dll} ${dll} PATHS ${CMAKE_PREFIX_PATH} /usr/x86_64-w64-mingw32
            PATH_SUFFIXES bin lib NO_DEFAULT_PATH)
  if(NOT feature_dll_${dll})
    message(FATAL_ERROR "The Windows program needs ${dll}: scripts/build-windows-libs builds it")
  endif()
  install(FILES ${feature_dll_${dll}} DESTINATION ${CMAKE_INSTALL_BINDIR})
endforeach()

set(CPACK_GENERATOR NSIS)
# Only the install of bin\ and share\: the "runtime" component is `make run`'s copy of the
# program with its icon and catalogs beside it, which would land in the install folder's root
# without its DLLs.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};kav-setup;Unspecified;/")
set(CPACK_PACKAGE_NAME kav-setup)
set(CPACK_PACKAGE_VENDOR KAV)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME kav-setup-${PROJECT_VERSION}-win64)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "set up an industrial weighing scale on a serial port")
set(CPACK_PACKAGE_INSTALL_DIRECTORY kav-setup)
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY kav-setup)
set(CPACK_PACKAGE_EXECUTABLES "")
set(CPACK_STRIP_FILES ON)
set(CPACK_NSIS_INSTALL_ROOT "$LOCALAPPDATA\\\\Programs")
set(CPACK_NSIS_PACKAGE_NAME "KAV-Setup-Tool")
set(CPACK_NSIS_DISPLAY_NAME "KAV-Setup-Tool ${PROJECT_VERSION}")
set(CPACK_NSIS_CONTACT "${KAV_CONTACT}")
set(CPACK_NSIS_MUI_ICON ${CMAKE_SOURCE_DIR}/resources/kav.ico)
set(CPACK_NSIS_MUI_UNIICON ${CMAKE_SOURCE_DIR}/resources/kav.ico)
set(CPACK_NSIS_INSTALLED_ICON_NAME "bin\\\\kav-setup.exe")
set(CPACK_NSIS_MANIFEST_DPI_AWARE ON)
set(CPACK_NSIS_COMPRESSOR "/SOLID lzma")
# The shortcut's "Start in" is the folder the tool writes: SetOutPath before CreateShortCut.
set(CPACK_NSIS_CREATE_ICONS_EXTRA
    "CreateDirectory '$LOCALAPPDATA\\\\kav-setup'
  SetOutPath '$LOCALAPPDATA\\\\kav-setup'
  CreateShortCut '$SMPROGRAMS\\\\$STARTMENU_FOLDER\\\\KAV-Setup-Tool.lnk' '$INSTDIR\\\\bin\\\\kav-setup.exe' '' '$INSTDIR\\\\share\\\\kav-setup\\\\kav.ico'
  SetOutPath '$INSTDIR'")
set(CPACK_NSIS_DELETE_ICONS_EXTRA "Delete '$SMPROGRAMS\\\\$MUI_TEMP\\\\KAV-Setup-Tool.lnk'")
# bin\ on the user's PATH and the service, chosen on pages of their own
# (cmake/windows-installer-pages.nsh): done once the files are in place; the uninstaller removes
# the services first. CPack's own uninstall step already takes bin\ off the user's PATH.
set(CPACK_NSIS_EXTRA_INSTALL_COMMANDS "Call kavAddToUserPath
  Call kavInstallService")
set(CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS "Call un.kavRemoveServices")

# CMake's own NSIS script installs for all users and asks for administrator rights; this one
# is the same script for the current user only (the uninstaller then lands in HKCU).
file(READ ${CMAKE_ROOT}/Modules/Internal/CPack/NSIS.template.in nsis_template)
string(REPLACE "RequestExecutionLevel admin" "RequestExecutionLevel user" nsis_template
               "${nsis_template}")
string(REPLACE "SetShellVarContext all" "SetShellVarContext current" nsis_template
               "${nsis_template}")
# A 64-bit installer for the 64-bit program (NSIS makes 32-bit ones unless told).
string(REPLACE "; You must define these values" "Target amd64-unicode" nsis_template
               "${nsis_template}")
# The pages of the PATH and the service after the Start-menu folder's, their functions before
# the sections, and the silent install's choices read at the start.
string(REPLACE "@CPACK_NSIS_PAGE_COMPONENTS@"
               "@CPACK_NSIS_PAGE_COMPONENTS@\n  Page custom kavPathPage kavPathPageLeave\n  Page custom kavServicePage kavServicePageLeave"
               nsis_template "${nsis_template}")
string(REPLACE ";Installer Sections"
               "!include \"${CMAKE_SOURCE_DIR}/cmake/windows-installer-pages.nsh\"\n;Installer Sections"
               nsis_template "${nsis_template}")
string(REPLACE "Function .onInit" "Function .onInit\n  Call kavReadChoices" nsis_template
               "${nsis_template}")
file(WRITE ${CMAKE_BINARY_DIR}/nsis/NSIS.template.in "${nsis_template}")
set(CPACK_MODULE_PATH ${CMAKE_BINARY_DIR}/nsis)

include(CPack)
