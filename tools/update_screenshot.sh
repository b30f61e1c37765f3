#!/usr/bin/env bash
# Refreshes the pictures in docs/: the desktop smoke test starts the real program under
# its own Xvfb server, waits for the workspace page to boot and photographs the screen;
# the desktop page test creates a task through the creator and photographs Home, the
# task page and the creator.
# Usage: tools/update_screenshot.sh [BUILD_FOLDER]   (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" --target desktop_tests tovik tovik-invoke capture_screen
"$build/tests/app/desktop_tests" --gtest_filter='DesktopSmoke.*'
mkdir -p "$root/docs"
cp "$build/workspace.png" "$root/docs/workspace.png"
# The desktop page test creates a task in the real window and photographs Home with it,
# the task page and the task creator.
TOVIK_PROGRAM="$build/src/tovik" TOVIK_INVOKE="$build/tools/tovik-invoke" \
  TOVIK_CAPTURE_SCREEN="$build/tools/capture_screen" TOVIK_SCREENSHOT_DIR="$root/docs" \
  node --experimental-websocket --test "$root/tests/pages/desktop.test.js"
echo "docs/workspace.png, docs/home.png, docs/task-page.png and docs/task-creator.png updated"
