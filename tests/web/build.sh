#!/usr/bin/env bash
# The web build for the web tests: cmake --preset web, then the build, in the
# repository's build-web/. Skipped where emscripten is not installed.
#
# Usage: build.sh SOURCE_DIR
set -euo pipefail
SOURCE_DIR=$1
if ! command -v emcc >/dev/null; then
  echo "SKIPPED: emscripten is not installed (Debian: emscripten; make test-deps installs it)" >&2
  exit 77
fi
export NODE_PATH=/usr/share/nodejs
cd "$SOURCE_DIR"
cmake --preset web >/dev/null
cmake --build --preset web
