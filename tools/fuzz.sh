#!/usr/bin/env bash
# Builds the fuzz drivers of tests/fuzz/ with clang's libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer in their own build folder (build-fuzz/, ignored by git), seeds
# each with a few small inputs, runs each for a bounded time, one after the other, and
# prints per driver the number of executions and any crash with the input that caused it
# (kept in build-fuzz/crashes/). A developer's tool: neither CI nor ./tovik.sh test runs it.
#
#   tools/fuzz.sh [SECONDS] [DRIVER...]   SECONDS per driver (default 60); DRIVER names
#                                         such as fuzz_json (default: every driver)
#   FUZZ_BUILD_JOBS=n                     parallel compile jobs (default 4)
#
# It installs what it needs on Debian 12, skipping what is already there. clang 14 is
# tried first, but the project's Result is std::expected, and libstdc++ 12 declares it only
# for a compiler that implements conditionally trivial special members (destructors chosen
# by their constraints), which clang does from version 16 on. clang 16 still reports the
# older value of __cpp_concepts, which libstdc++ checks, so the build sets that value.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-60}
shift || true
build=$root/build-fuzz
build_jobs=${FUZZ_BUILD_JOBS:-4}
mkdir -p "$build"

install_packages() {
  local missing=()
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
  done
  ((${#missing[@]} == 0)) && return 0
  echo "[fuzz] installing Debian packages: ${missing[*]}"
  if [[ $(id -u) -ne 0 ]]; then
    echo "[fuzz] installing packages needs root; run as root or install them by hand" >&2
    exit 1
  fi
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null
}

concepts_flag="-D__cpp_concepts=202002L -Wno-builtin-macro-redefined -Wno-macro-redefined"
# Whether `$1` builds a libFuzzer program that uses std::expected of a string.
compiler_works() {
  command -v "$1" >/dev/null 2>&1 || return 1
  printf '%s\n' '#include <cstddef>' '#include <cstdint>' '#include <expected>' '#include <string>' \
    'extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* d, std::size_t n) {' \
    '  std::expected<std::string, std::string> v = std::string(reinterpret_cast<const char*>(d), n);' \
    '  return v->size() > n; }' >"$build/probe.cpp"
  # shellcheck disable=SC2086
  "$1" -std=gnu++2b $2 -fsanitize=fuzzer,address,undefined "$build/probe.cpp" -o "$build/probe" >/dev/null 2>&1
}

install_packages libclang-rt-14-dev clang-14
cxx=""
for version in 14 16; do
  if [[ $version == 16 ]]; then
    compiler_works clang++-16 "$concepts_flag" || install_packages clang-16 libclang-rt-16-dev
  fi
  for flags in "" "$concepts_flag"; do
    if compiler_works "clang++-$version" "$flags"; then
      cxx=clang++-$version cc=clang-$version extra=$flags
      break 2
    fi
  done
  echo "[fuzz] clang++-$version cannot build std::expected with this libstdc++"
done
[[ -n $cxx ]] || { echo "[fuzz] no clang here builds the project's C++" >&2; exit 1; }
echo "[fuzz] compiler: $cxx $extra"

sanitizers="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fsanitize=fuzzer-no-link"
sanitizers+=" -fno-omit-frame-pointer -gline-tables-only"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOVIK_FUZZ=ON \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_C_FLAGS="$sanitizers" -DCMAKE_CXX_FLAGS="$sanitizers $extra" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >"$build/configure.log" 2>&1 ||
  { tail -30 "$build/configure.log" >&2; exit 1; }

drivers=("$@")
if ((${#drivers[@]} == 0)); then
  drivers=(fuzz_json fuzz_picture fuzz_page_text fuzz_candidate_import fuzz_task_package fuzz_signed_release)
fi
ninja -C "$build" -j "$build_jobs" "${drivers[@]}" fuzz_make_seeds >"$build/build.log" 2>&1 ||
  { grep -E "error|FAILED" "$build/build.log" | head -30 >&2; exit 1; }

# Seeds: the files kept under tests/fuzz/corpus/<driver>/, and a few made here.
seeds=$build/seeds
rm -rf "$seeds"
for driver in "${drivers[@]}"; do
  mkdir -p "$seeds/$driver"
  if [[ -d $root/tests/fuzz/corpus/$driver ]]; then
    cp "$root/tests/fuzz/corpus/$driver"/* "$seeds/$driver"/ 2>/dev/null || true
  fi
done
made=$build/made_seeds
rm -rf "$made"
"$build/tests/fuzz/fuzz_make_seeds" "$made"
for driver in "${drivers[@]}"; do
  if [[ -d $made/$driver ]]; then
    cp "$made/$driver"/* "$seeds/$driver"/
  fi
done
seed() { [[ -d $seeds/$1 ]] && printf '%b' "$3" >"$seeds/$1/$2"; return 0; }
seed fuzz_json object '{"a":[1,-2,3.5,"x\\u00e9",true,null,{"b":{}}]}'
seed fuzz_json numbers '[0,-0.0,1e5,18446744073709551615,-9223372036854775808,1.7976931348623157e308]'
seed fuzz_page_text page '<html><head><meta content="c" name="d"><style>p{}</style></head><body><p>A &amp; B</p><img src="x.png" alt=a></body></html>'
seed fuzz_page_text resume '<div class="tailored-resume-document"><h1>Ada</h1><h2>Work</h2><ul><li>One<br>two</li></ul><p>Text <small>note</small></p></div>'
seed fuzz_page_text letter '<div class="tailored-cover-letter-document"><p>Dear team,</p></div>'
seed fuzz_candidate_import text '{"label":"Me","originalFilename":"cv.txt","mimeType":"text/plain","dataBase64":"QW5hCkFuYWx5c3Q="}'
seed fuzz_candidate_import pdf '{"originalFilename":"cv.pdf","mimeType":"","dataBase64":"JVBERi0xLjQKJSVFT0Y="}'
seed fuzz_signed_release envelope '\x00{"manifest":"e30=","signature":"AAAA","payload":"{}","license":"L"}'
seed fuzz_signed_release manifest '\x02{"format":"tovik-release-v1","distribution":"free","minimumAppVersion":"0.1.0","releaseId":"rel1","packageId":"pkg1","version":1,"scope":{"websites":["https://example.com"],"capabilities":["website.read"]},"creatorId":"creator1","policyVersion":"tovik-package-v1","createdAt":"2026-01-01T00:00:00Z","keyId":"test-key"}'

results=()
for driver in "${drivers[@]}"; do
  corpus=$build/corpus/$driver
  crashes=$build/crashes/$driver
  mkdir -p "$corpus" "$crashes"
  log=$build/$driver.log
  echo "[fuzz] $driver for ${seconds}s"
  status=0
  # One process, the corpus kept between runs; the dictionary-free defaults; inputs up to
  # 64 KiB; a leak or a crash stops the run and leaves its input in the crashes folder.
  "$build/tests/fuzz/$driver" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 -timeout=20 \
    -print_final_stats=1 -artifact_prefix="$crashes/" "$corpus" "$seeds/$driver" >"$log" 2>&1 || status=$?
  runs=$(grep -oE 'stat::number_of_executed_units: *[0-9]+' "$log" | grep -oE '[0-9]+$' | tail -1)
  if [[ -z $runs ]]; then
    runs=$(grep -oE '^#[0-9]+' "$log" | tail -1 | tr -d '#')
  fi
  if ((status == 0)); then
    outcome="no crash"
  else
    artifact=$(grep -oE "Test unit written to [^ ]+" "$log" | tail -1 | sed 's/Test unit written to //')
    summary=$(grep -m1 -E '^SUMMARY: |ERROR: |runtime error:' "$log" || true)
    outcome="CRASH ${summary:-exit $status} (input: ${artifact:-none}; log: $log)"
  fi
  results+=("$(printf '%-24s %12s executions  %s' "$driver" "${runs:-0}" "$outcome")")
done

echo "[fuzz] results (${seconds}s each)"
printf '%s\n' "${results[@]}"
for line in "${results[@]}"; do
  [[ $line == *CRASH* ]] && exit 1
done
exit 0
