# Installation into a Linux system and the Debian package (cpack -G DEB; scripts/package.sh).
#
# The reader finds its transports beside its own program file ("Transport*.DLL" in its folder),
# and so do the home screen and the installer with their libraries: every deliverable goes into
# one folder of private programs, <prefix>/lib/<multiarch triplet>/pelorin on Debian, and small
# links on the PATH start them from there. The desktop
# entry, its icon, the AppStream metainfo and the user units of the background synchronization
# go where the desktop looks for them. Nothing of the user's device folders is touched.
include(GNUInstallDirs)

set(PELORIN_HOMEPAGE "https://example.org/pelorin" CACHE STRING
    "The project's home page, named in the package and the AppStream metainfo")
set(PELORIN_SCREENSHOT_URL "${PELORIN_HOMEPAGE}/screenshots" CACHE STRING
    "Where the pictures of docs/screenshots are published, for software centres")

if(CMAKE_LIBRARY_ARCHITECTURE)
    set(PELORIN_PROGRAM_DIR "lib/${CMAKE_LIBRARY_ARCHITECTURE}/pelorin")
else()
    set(PELORIN_PROGRAM_DIR "lib/pelorin")
endif()

install(TARGETS Pelorin3.exe pelorinctl pelorin-home pelorin-install ZarventoPostSetup.exe
    RUNTIME DESTINATION ${PELORIN_PROGRAM_DIR})
install(TARGETS TransportUsenet TransportFeed UsenetDialogs FeedDialogs ZarventoToday ZarventoSetup
    LIBRARY DESTINATION ${PELORIN_PROGRAM_DIR})
install(DIRECTORY ${CMAKE_BINARY_DIR}/bin/help DESTINATION ${PELORIN_PROGRAM_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/reader/desktop/pelorin.svg DESTINATION ${PELORIN_PROGRAM_DIR})

# The commands on the PATH: links into the program folder (each program finds its folder
# through /proc/self/exe, which names the file itself).
set(pelorin_links_dir ${CMAKE_BINARY_DIR}/package-links)
file(MAKE_DIRECTORY ${pelorin_links_dir})
foreach(pair "pelorin:Pelorin3.exe" "pelorinctl:pelorinctl" "pelorin-home:pelorin-home"
        "pelorin-install:pelorin-install")
    string(REPLACE ":" ";" pair "${pair}")
    list(GET pair 0 command)
    list(GET pair 1 program)
    file(CREATE_LINK ../${PELORIN_PROGRAM_DIR}/${program} ${pelorin_links_dir}/${command} SYMBOLIC)
    install(FILES ${pelorin_links_dir}/${command} DESTINATION ${CMAKE_INSTALL_BINDIR})
endforeach()

# Desktop entry, icon, AppStream metainfo, named by the application id.
# The entry of the source tree, starting the command on the PATH and naming the icon by the id.
file(READ ${PROJECT_SOURCE_DIR}/reader/desktop/pelorin.desktop pelorin_entry)
string(REGEX REPLACE "\nExec=[^\n]*" "\nExec=pelorin %u" pelorin_entry "${pelorin_entry}")
string(REGEX REPLACE "\nIcon=[^\n]*" "\nIcon=${PELORIN_APP_ID}" pelorin_entry "${pelorin_entry}")
file(WRITE ${CMAKE_BINARY_DIR}/package/${PELORIN_APP_ID}.desktop "${pelorin_entry}")
configure_file(${PROJECT_SOURCE_DIR}/reader/desktop/pelorin.metainfo.xml.in
    ${CMAKE_BINARY_DIR}/package/${PELORIN_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/${PELORIN_APP_ID}.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_BINARY_DIR}/package/${PELORIN_APP_ID}.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${PROJECT_SOURCE_DIR}/reader/desktop/pelorin.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
    RENAME ${PELORIN_APP_ID}.svg)

# Background synchronization as a user service and timer of systemd.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/systemd/pelorin-sync.service
    ${PROJECT_SOURCE_DIR}/packaging/systemd/pelorin-sync.timer
    DESTINATION lib/systemd/user)

# Manual pages and the package's documentation (copyright, changelog: compressed, as Debian's
# policy wants them).
find_program(PELORIN_GZIP gzip REQUIRED)
set(pelorin_doc_outputs "")
foreach(page pelorin.1 pelorinctl.1 pelorin-home.1 pelorin-install.1)
    set(out ${CMAKE_BINARY_DIR}/package/man/${page}.gz)
    add_custom_command(OUTPUT ${out}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/package/man
        COMMAND ${PELORIN_GZIP} -9nc ${PROJECT_SOURCE_DIR}/packaging/man/${page} > ${out}
        DEPENDS ${PROJECT_SOURCE_DIR}/packaging/man/${page})
    list(APPEND pelorin_doc_outputs ${out})
    install(FILES ${out} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
set(changelog ${CMAKE_BINARY_DIR}/package/changelog.gz)
add_custom_command(OUTPUT ${changelog}
    COMMAND ${PELORIN_GZIP} -9nc ${PROJECT_SOURCE_DIR}/packaging/changelog > ${changelog}
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog)
list(APPEND pelorin_doc_outputs ${changelog})
add_custom_target(pelorin_package_docs ALL DEPENDS ${pelorin_doc_outputs})
install(FILES ${changelog} ${PROJECT_SOURCE_DIR}/packaging/copyright
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/pelorin)

# The Debian package: pelorin_<version>_<arch>.deb, its dependencies computed from the binaries.
set(CPACK_PACKAGE_NAME pelorin)
set(CPACK_PACKAGE_VENDOR "Zarvento")
set(CPACK_PACKAGE_CONTACT "Pelorin developers <pelorin@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "offline reader of Usenet newsgroups and web feeds")
set(CPACK_PACKAGE_DESCRIPTION
    "Pelorin synchronizes the subscribed newsgroups and RSS or Atom feeds\n\
whenever a network is there and keeps them for reading offline, in threads\n\
or flat lists, with text, HTML and attachments. Posts and replies wait in an\n\
outbox until the next synchronization. Made for small touch screens: phones\n\
and handhelds as well as desktops.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION news)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${PELORIN_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The program folder holds the plug-ins the programs load themselves: dpkg-shlibdeps reads
# their libraries too.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS /usr/${PELORIN_PROGRAM_DIR})
# The window's font; Qt's platform plug-in for Wayland (phones), which the binaries load by name
# (the one for X11 comes with Qt's own libraries).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
