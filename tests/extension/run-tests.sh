#!/usr/bin/env bash
# Runs the extension's unit tests under Node's test runner. The development
# tools (jsdom) are installed from package-lock.json into DEPS_DIR when they
# are missing or the lock file changed.
#   run-tests.sh DEPS_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
deps=${1:?usage: run-tests.sh DEPS_DIR}
mkdir -p "$deps"
if ! cmp -s "$here/package-lock.json" "$deps/package-lock.json" || [ ! -d "$deps/node_modules" ]; then
    cp "$here/package.json" "$here/package-lock.json" "$deps/"
    rm -f "$deps/.installed"
fi
if [ ! -e "$deps/.installed" ]; then
    npm_ci() { (cd "$deps" && timeout 150 npm ci --no-audit --no-fund --cache "$deps/npm-cache"); }
    npm_ci || { sleep 5 && npm_ci; } # once more after a network hiccup
    touch "$deps/.installed"
fi
cd "$here"
NODE_PATH="$deps/node_modules" exec node --test ./*.test.js
