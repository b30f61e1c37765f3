#!/usr/bin/env bash
# The two ways in: "./tovik.sh run" builds and starts Tovik, "./tovik.sh test" builds and
# runs every test. Both install what is missing first.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
build="$root/build"

configure_and_build() {
  "$root/tools/install_dependencies.sh"
  if [[ ! -f "$build/build.ninja" ]]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
  fi
  # One compile job per core: Ninja's default of two more only makes every job wait its
  # turn for a core (on a 2-core machine each unit took twice its time) for no gain in all.
  cmake --build "$build" --parallel "$(nproc)"
}

case "${1:-}" in
  run)
    configure_and_build
    shift
    exec "$build/src/tovik" "$@"
    ;;
  test)
    configure_and_build
    cd "$build"
    ctest --output-on-failure -j "$(nproc)"
    ;;
  *)
    echo "usage: ./tovik.sh run | test" >&2
    exit 2
    ;;
esac
