# `make package`: a Debian package of a plain install under /usr, through CPack.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kav-setup)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${KAV_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_VENDOR "KAV")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "set up an industrial weighing scale on a serial port")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "KAV setup tool <${KAV_PACKAGE_CONTACT}>")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the program links, as dpkg-shlibdeps finds them (needs dpkg-dev), after Qt's
# translations of its own texts (the file dialog in German), which no library links.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS qt6-translations-l10n)
# The extended description, below the summary line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "The operator's window to a weighing scale on a serial port: the live weight,
the scale's keys, the read-out and deletion of its stored records as CSV
files, a datalogger and an HTTP feed of the logged weights. The window
speaks English and German. Without a window it runs as a systemd service,
one instance per scale (kav-setup@.service), and reads out from scripts.")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# Creates the services' system user from the sysusers.d file at installation.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/resources/postinst)

# What Debian asks of every package: its copyright file, a compressed change log and manual.
set(docdir ${CMAKE_INSTALL_DATADIR}/doc/kav-setup)
set(changelog ${CMAKE_BINARY_DIR}/package/changelog)
file(WRITE ${changelog}
     "kav-setup (${PROJECT_VERSION}) stable; urgency=medium\n\n"
     "  * Release ${PROJECT_VERSION}.\n\n"
     " -- KAV setup tool <${KAV_PACKAGE_CONTACT}>  Mon, 14 Dec 2026 12:00:00 +0000\n")
find_program(GZIP gzip)
if(GZIP)
  add_custom_command(
    OUTPUT ${changelog}.gz ${CMAKE_BINARY_DIR}/package/kav-setup.1.gz
    COMMAND ${GZIP} -9nc ${changelog} > ${changelog}.gz
    COMMAND ${GZIP} -9nc ${CMAKE_SOURCE_DIR}/resources/kav-setup.1
            > ${CMAKE_BINARY_DIR}/package/kav-setup.1.gz
    DEPENDS ${changelog} ${CMAKE_SOURCE_DIR}/resources/kav-setup.1)
  add_custom_target(kav_package_docs ALL DEPENDS ${changelog}.gz)
  install(FILES ${changelog}.gz DESTINATION ${docdir})
  install(FILES ${CMAKE_BINARY_DIR}/package/kav-setup.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  install(FILES ${CMAKE_SOURCE_DIR}/resources/kav-setup.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
install(FILES ${CMAKE_SOURCE_DIR}/resources/copyright DESTINATION ${docdir})

include(CPack)
