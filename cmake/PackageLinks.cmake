# Run by CPack while it stages the Debian package (never by a plain install):
# Chromium reads the system's native-messaging manifests from /etc only, so the
# package links the installed manifest there.
if("$ENV{DESTDIR}" STREQUAL "")
    message(FATAL_ERROR "PackageLinks.cmake runs only inside CPack's staging folder")
endif()
file(MAKE_DIRECTORY "$ENV{DESTDIR}/etc/chromium/native-messaging-hosts")
file(CREATE_LINK "/usr/share/keyfort/native-messaging-hosts/chromium/org.tessarin.keyfort.json"
     "$ENV{DESTDIR}/etc/chromium/native-messaging-hosts/org.tessarin.keyfort.json" SYMBOLIC)
