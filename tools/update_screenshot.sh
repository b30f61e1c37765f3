#!/usr/bin/env bash
# Refreshes docs/workspace.png: the desktop smoke test starts the real program under its
# own Xvfb server, waits for the workspace page to boot and photographs the screen.
# Usage: tools/update_screenshot.sh [BUILD_FOLDER]   (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" --target desktop_tests
"$build/tests/app/desktop_tests" --gtest_filter='DesktopSmoke.*'
mkdir -p "$root/docs"
cp "$build/workspace.png" "$root/docs/workspace.png"
echo "docs/workspace.png updated"
