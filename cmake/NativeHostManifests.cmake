# Writes the native-messaging manifests that tell Chromium and Firefox where
# keyfort-browser-host is and which extension may start it:
#   <out>/chromium/org.tessarin.keyfort.json, <out>/firefox/org.tessarin.keyfort.json
# Used at configure time (the build tree's host) and at install time (the
# installed host), so it also runs in script mode.
function(keyfort_write_host_manifests templates out host)
    set(KEYFORT_HOST_PATH ${host})
    foreach(browser chromium firefox)
        configure_file(${templates}/${browser}-manifest.json.in ${out}/${browser}/org.tessarin.keyfort.json @ONLY)
    endforeach()
endfunction()
