#!/usr/bin/env bash
# Fails when a layer includes from a layer above it: src/core from platform or
# gui, src/platform from gui, or two folders of src/gui from each other.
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
[ "$status" = 0 ] && echo "layers: no include goes upwards, no two gui folders include each other"
exit "$status"
