#!/usr/bin/env bash
# Builds test programs with ThreadSanitizer in their own build folder (build-tsan/, ignored
# by git) and runs each program whole, every test of it in one process, one after the
# other: work that one test leaves behind (a pool task, a time limit, a post to the main
# thread) then meets the next test, which changes the environment and opens its own store,
# and a race between them is reported. Prints per program its result and the number of
# distinct races, with the frames of each kept in build-tsan/<program>.log. A developer's
# tool: neither CI nor ./tovik.sh test runs it (the instrumented build and run take far
# longer than CI's budget).
#
#   tools/tsan.sh [PROGRAM...]   test programs such as runs_tests (default: the programs whose
#                                tests start work on other threads)
#   TSAN_BUILD_JOBS=n            parallel compile jobs (default 3)
#
# The GUI programs (under Xvfb) are left out: GTK, WebKit and GLib are not instrumented, and
# their own threads would be reported without telling anything about Tovik's code.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build-tsan
build_jobs=${TSAN_BUILD_JOBS:-3}
mkdir -p "$build"

programs=("$@")
if ((${#programs[@]} == 0)); then
  programs=(runs_tests runs_signed_start_tests browser_command_tests browser_tests clarifications_tests
            campaigns_tests marketing_tests workers_worker_tests data_safety_tests recovery_notice_tests ipc_tests
            platform_tests)
fi

if [[ ! -f $build/build.ninja ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS="-fsanitize=thread -g1" -DCMAKE_CXX_FLAGS="-fsanitize=thread -g1" \
    -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread >"$build/configure.log" 2>&1 ||
    { tail -30 "$build/configure.log" >&2; exit 1; }
fi
ninja -C "$build" -j "$build_jobs" "${programs[@]}" >"$build/build.log" 2>&1 ||
  { grep -E "error|FAILED" "$build/build.log" | head -30 >&2; exit 1; }

# Tests left out of a program's run. The Secret Service store talks to D-Bus through
# libsecret and GDBus, whose own threads are not instrumented: every exchange is reported
# as a race inside GLib.
declare -A left_out=([platform_tests]="-SecretServiceStoreTest.*")

results=()
failed=0
for program in "${programs[@]}"; do
  binary=$(find "$build/tests" -type f -name "$program" -perm -u+x | head -1)
  [[ -n $binary ]] || { echo "[tsan] no program $program in $build/tests" >&2; exit 1; }
  log=$build/$program.log
  echo "[tsan] $program"
  status=0
  # Every report is kept (halt_on_error=0) and each race is reported once.
  (cd "$(dirname "$binary")" &&
    TSAN_OPTIONS="halt_on_error=0 second_deadlock_stack=1 history_size=7 log_path=$log.raw" \
      "$binary" --gtest_brief=1 --gtest_filter="${left_out[$program]:-*}" >"$log.out" 2>&1) || status=$?
  cat "$log".raw.* >"$log" 2>/dev/null || : >"$log"
  rm -f "$log".raw.*
  races=$(grep -c '^WARNING: ThreadSanitizer: data race' "$log" || true)
  others=$(grep -E '^WARNING: ThreadSanitizer: ' "$log" | grep -vc 'data race' || true)
  verdict=$([[ $status == 0 ]] && echo "tests passed" || echo "tests FAILED (exit $status, see $log.out)")
  results+=("$(printf '%-22s %s, %s data races, %s other reports' "$program" "$verdict" "$races" "$others")")
  ((status == 0 && races == 0 && others == 0)) || failed=1
done

echo "[tsan] results (reports in $build/<program>.log)"
printf '%s\n' "${results[@]}"
exit "$failed"
