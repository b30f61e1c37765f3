#!/usr/bin/env bash
# The two ways in: "./tovik.sh run" builds and starts Tovik, "./tovik.sh test" builds and
# runs every test. Both install what is missing first.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
build="$root/build"

# One job per core the build may use: nproc, or fewer where the container's CPU quota
# (cgroup v2 cpu.max, "quota period") is lower, since jobs beyond the quota only slow
# every job down.
build_jobs() {
  local cores quota period
  cores=$(nproc)
  if read -r quota period 2>/dev/null </sys/fs/cgroup/cpu.max && [[ "$quota" != max ]]; then
    quota=$(((quota + period - 1) / period))
    ((quota < cores)) && cores=$((quota < 1 ? 1 : quota))
  fi
  echo "$cores"
}

configure_and_build() {
  "$root/tools/install_dependencies.sh"
  if [[ ! -f "$build/build.ninja" ]]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
  fi
  # One compile job per core: Ninja's default of two more only makes every job wait its
  # turn for a core (on a 2-core machine each unit took twice its time) for no gain in all.
  cmake --build "$build" --parallel "$(build_jobs)"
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
    # Two test slots per core and two more: many program tests spend much of their time
    # waiting (for a window to start, a lock, a tick, the disk to take a commit). On two
    # cores beside another program's disk writes, the last minutes of the run are short
    # program tests that mostly wait for the disk, and with two slots per core both cores
    # were often idle then: the test phase took 776 s with four slots, 702 and 724 s with
    # five, 697 and 661 s with six, which kept the cores busy to its end. On fifteen cores
    # three per core (45 slots) made one page test miss a wait in its first whole-suite run,
    # where two per core had passed in every run before, so the two more do not grow with
    # the cores. Earlier trials of three per core on two cores, one of them with two
    # page-test slots per core as well, ran a page test out of its time limit and calls that
    # must end within a busy timeout beside a stopped process past it; with one page-test
    # slot per core and the whole calls' shared wait built since, every test passed in both
    # runs of six. The page tests, which keep about one and a half cores busy each, run one
    # per core at most, in slots of their own that CTest hands out from this resource file
    # (tests/costs/test_costs.cmake), beside the program tests.
    cores=$(build_jobs)
    printf '{"version": {"major": 1, "minor": 0}, "local": [{"page_test_slots": [{"id": "0", "slots": %d}]}]}\n' \
      "$cores" >"$build/page_test_slots.json"
    TOVIK_PAGE_TEST_SLOTS=$cores ctest --output-on-failure -j "$((2 * cores + 2))" \
      --resource-spec-file "$build/page_test_slots.json"
    ;;
  *)
    echo "usage: ./tovik.sh run | test" >&2
    exit 2
    ;;
esac
