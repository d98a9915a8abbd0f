# The Debian package: `cpack -G DEB` in the build folder (or the `package-deb`
# target) writes keyfort_<version>_<arch>.deb. Library dependencies come from
# the binaries (dpkg-shlibdeps); Qt's X11 platform plugin and the SVG plugins
# (the program's icon) are loaded at run time, so they are named by hand.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME keyfort)
set(CPACK_PACKAGE_VENDOR Tessarin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "password organizer and launcher")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Keyfort keeps groups of entries in one database file protected by one master\n"
    "password. A double click on an entry opens its web page or program; each later\n"
    "double click into the login field types the entry's credentials there.")
set(CPACK_PACKAGE_CONTACT "Keyfort developers <keyfort@tessarin.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libqt6svg6")
# Learning from the browser reads it through the accessibility bus; the newest
# public suffix list comes from publicsuffix (libpsl has an older one built in).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, at-spi2-core, publicsuffix")
# The browser extension and its host serve these browsers when they are there.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "chromium | firefox-esr")
set(CPACK_INSTALL_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/PackageLinks.cmake)
include(CPack)

add_custom_target(package-deb
    COMMAND ${CMAKE_CPACK_COMMAND} -G DEB --config ${CMAKE_BINARY_DIR}/CPackConfig.cmake
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    COMMENT "Building the Debian package"
    VERBATIM)
