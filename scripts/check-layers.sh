#!/usr/bin/env bash
# Fails when a layer includes from a layer above it: src/core from platform or
# gui, src/platform from gui, or two folders of src/gui from each other; when a
# file of a library includes outside what that library declares; when anyone
# but the core includes the database store.
#   scripts/check-layers.sh [source root]
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root/src"
status=0

forbid() { # folder pattern why
    local hits
    hits=$(grep -rnE "^\s*#\s*include\s+[\"<]($2)/" "$1" --include='*.h' --include='*.cpp' || true)
    if [ -n "$hits" ]; then
        echo "$1 must not include from $3:"
        echo "$hits"
        status=1
    fi
}

forbid core 'platform|gui|inputmonitor|cli' 'platform, gui, inputmonitor or cli'
forbid platform 'gui|cli' 'gui or cli'
forbid inputmonitor 'gui|cli' 'gui or cli'
forbid cli 'gui' 'gui'

# Folders of the GUI: an include from one folder into another is a dependency;
# two folders may not depend on each other.
declare -A uses
for folder in gui/*/; do
    folder=${folder%/}
    for other in $(grep -rhoE '^\s*#\s*include\s+"gui/[A-Za-z_]+/' "$folder" --include='*.h' --include='*.cpp' |
        sed -E 's#.*"gui/([A-Za-z_]+)/#gui/\1#' | sort -u); do
        [ "$other" != "$folder" ] && uses["$folder>$other"]=1
    done
done
for pair in "${!uses[@]}"; do
    a=${pair%>*}
    b=${pair#*>}
    if [[ "$a" < "$b" ]] && [ -n "${uses["$b>$a"]:-}" ]; then
        echo "$a and $b include each other:"
        grep -rnE "^\s*#\s*include\s+\"$b/" "$a" --include='*.h' --include='*.cpp' || true
        grep -rnE "^\s*#\s*include\s+\"$a/" "$b" --include='*.h' --include='*.cpp' || true
        status=1
    fi
done
# What each library may include, as its CMakeLists declares it (its own include
# root and those its libraries publish: keyfort_layer_includes,
# keyfort_header_includes, target_link_libraries). The build fails on anything
# else; this says which file reached out, and keeps the two in step.
reach() { # library allowed-prefixes files...
    local library=$1 allowed=$2 file hits
    shift 2
    for file in "$@"; do
        [ -f "$file" ] || continue
        hits=$(grep -nE '^\s*#\s*include\s+"[a-z]+/' "$file" | grep -vE "#\s*include\s+\"($allowed)" || true)
        if [ -n "$hits" ]; then
            echo "$file ($library) reaches outside what $library declares ($allowed):"
            echo "$hits"
            status=1
        fi
    done
}
richtext=(gui/help/RtfReader.cpp gui/help/RtfReader.h)
reach keyfort-core 'core/' $(find core -name '*.h' -o -name '*.cpp')
reach keyfort-platform 'core/|platform/|inputmonitor/' $(find platform -name '*.h' -o -name '*.cpp')
reach keyfort-inputmonitor 'inputmonitor/|platform/x11/KeyTranslation\.h"' $(find inputmonitor -name '*.h' -o -name '*.cpp') platform/x11/KeyTranslation.cpp
reach keyfort-richtext 'core/|gui/help/RtfReader\.h"' "${richtext[@]}"
reach keyfort-gui 'core/|platform/|gui/' $(find gui -name '*.h' -o -name '*.cpp' | grep -vxF -f <(printf '%s\n' "${richtext[@]}"))
reach keyfort-cli 'core/|cli/' $(find cli -name '*.h' -o -name '*.cpp')
reach keyfort-trace 'core/|trace/' $(find trace -name '*.h' -o -name '*.cpp')

# The store under DatabaseSession is the core's own: no one else includes it.
hits=$(grep -rnE '^\s*#\s*include\s+"core/database/(QIniFile|CustomIniFile)\.h"' platform inputmonitor gui cli trace || true)
if [ -n "$hits" ]; then
    echo "only the core reaches the database store; the others use DatabaseSession:"
    echo "$hits"
    status=1
fi

# No library publishes the whole source tree: that would open every folder to
# everyone who links it.
hits=$(grep -rnE 'include_directories\([^)]*\$\{PROJECT_SOURCE_DIR\}/src\s*\)' --include=CMakeLists.txt . || true)
if [ -n "$hits" ]; then
    echo "a library publishes all of src/ (use keyfort_layer_includes or keyfort_header_includes):"
    echo "$hits"
    status=1
fi

[ "$status" = 0 ] && echo "layers: no include goes upwards, no two gui folders include each other, each library stays inside what it declares"
exit "$status"
