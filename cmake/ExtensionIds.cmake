# The browser extension's identities, read once from the extension's folder:
# the native host accepts only these callers and the manifests name them.
#   KEYFORT_GECKO_ID, KEYFORT_CHROMIUM_ID, KEYFORT_CHROMIUM_ORIGIN
set(KEYFORT_GECKO_ID "keyfort@tessarin.org")
set(KEYFORT_EXTENSION_DIR ${PROJECT_SOURCE_DIR}/src/extension)
set(KEYFORT_CHROMIUM_ID "")
if(EXISTS ${KEYFORT_EXTENSION_DIR}/chromium-id.txt)
    file(STRINGS ${KEYFORT_EXTENSION_DIR}/chromium-id.txt KEYFORT_CHROMIUM_ID LIMIT_COUNT 1)
    string(STRIP "${KEYFORT_CHROMIUM_ID}" KEYFORT_CHROMIUM_ID)
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${KEYFORT_EXTENSION_DIR}/chromium-id.txt)
if(KEYFORT_CHROMIUM_ID MATCHES "^[a-p]+$")
    set(KEYFORT_CHROMIUM_ORIGIN "chrome-extension://${KEYFORT_CHROMIUM_ID}/")
else()
    message(WARNING "src/extension/chromium-id.txt holds no Chromium extension id: the host accepts no Chromium caller")
    set(KEYFORT_CHROMIUM_ORIGIN "")
endif()
