# Installing the application where a Linux desktop looks for it, and the Debian package built from
# the same rules (docs/packaging.md):
#   <prefix>/lib/brisklane/brisklane and jvq-cli   the two executables, side by side, since the
#                                                   application links `jvq` to the jvq-cli beside it
#   <prefix>/bin/brisklane, <prefix>/bin/jvq        relative links to them, on the search path
#   <prefix>/share/applications, metainfo, icons    the launcher, the AppStream record, the icon
#                                                   in the hicolor theme (scalable and in pixels)

include(GNUInstallDirs)
# `install` and `cpack` take what the build made; the build is its own step (the tests build far
# more than is installed).
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(BRISKLANE_APP_ID com.brisklane.app)
set(BRISKLANE_PRIVATE_BINDIR lib/brisklane)
set(packaging_source ${PROJECT_SOURCE_DIR}/packaging)
set(packaging_build ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${packaging_build})

install(TARGETS brisklane jvq-cli RUNTIME DESTINATION ${BRISKLANE_PRIVATE_BINDIR})
# Relative links keep the tree whole wherever it is unpacked (a DESTDIR, a scratch root).
file(CREATE_LINK ../${BRISKLANE_PRIVATE_BINDIR}/brisklane ${packaging_build}/brisklane SYMBOLIC)
file(CREATE_LINK ../${BRISKLANE_PRIVATE_BINDIR}/jvq-cli ${packaging_build}/jvq SYMBOLIC)
install(FILES ${packaging_build}/brisklane ${packaging_build}/jvq DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES ${packaging_source}/${BRISKLANE_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${packaging_source}/${BRISKLANE_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${packaging_source}/${BRISKLANE_APP_ID}.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# Menus and docks that do not draw SVG take the pixel sizes, rendered from the one drawing.
find_program(BRISKLANE_RSVG_CONVERT rsvg-convert REQUIRED)
set(icon_files)
foreach(size IN ITEMS 16 24 32 48 64 128 256 512)
  set(icon ${packaging_build}/icons/${size}/${BRISKLANE_APP_ID}.png)
  add_custom_command(OUTPUT ${icon}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${packaging_build}/icons/${size}
    COMMAND ${BRISKLANE_RSVG_CONVERT} --width ${size} --height ${size} --output ${icon}
            ${packaging_source}/${BRISKLANE_APP_ID}.svg
    DEPENDS ${packaging_source}/${BRISKLANE_APP_ID}.svg
    COMMENT "Rendering the ${size} px icon"
    VERBATIM)
  install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  list(APPEND icon_files ${icon})
endforeach()
add_custom_target(brisklane_icons ALL DEPENDS ${icon_files})

# The Debian package: `cpack` in a build folder after the build.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME brisklane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Brisklane)
set(CPACK_PACKAGE_CONTACT "Brisklane <support@brisklane.app>")
# The package information's own description, as the program's configuration carries it.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Brisklane — Native macOS storage cleaner and treemap visualizer")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Brisklane finds and cleans reclaimable disk space, analyses storage and watches the machine.\n"
  "It is a desktop application and the command-line tool jvq. Everything it removes goes\n"
  "to the Trash under a recorded cleanup session that can be restored.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # brisklane_<version>_<architecture>.deb
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://brisklane.app)
# The libraries the executables link, as dpkg-shlibdeps finds their packages; then the programs
# the application runs that no library pulls in: gio opens files with their applications,
# xdg-open opens web addresses, ps and pgrep see the running programs.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libglib2.0-bin, xdg-utils, procps")
# What makes whole features work where they are installed: drive health, the processes holding a
# volume, the disk service that ejects, the public address, the privacy databases, software GL
# and the fonts the window draws with.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
  "smartmontools, lsof, udisks2, curl, sqlite3, libgl1-mesa-dri, fonts-dejavu-core, dbus-user-session")
# The desktop's previewer and settings, and the Bluetooth tool of the sell-preparation list.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "gnome-sushi, gnome-control-center, bluez")
include(CPack)
