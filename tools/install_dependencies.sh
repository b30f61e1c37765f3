#!/usr/bin/env bash
# Installs what building, running and testing Tovik needs on Debian 12, skipping
# whatever is already present, so that running it again is cheap.
set -euo pipefail

debian_packages=(
  build-essential cmake ninja-build pkg-config
  libsqlite3-dev sqlite3 nlohmann-json3-dev libssl-dev libcurl4-openssl-dev
  libboost1.81-dev libre2-dev libicu-dev libhowardhinnant-date-dev tzdata
  libwebkit2gtk-4.1-dev libgtk-3-dev libsecret-1-dev libbrotli-dev brotli
  libzip-dev libgumbo-dev libpng-dev libjpeg-dev libwebp-dev libgif-dev
  libgtest-dev libgmock-dev libbenchmark-dev python3-jsonschema python3-docx
  xvfb xauth chromium nodejs npm openssl
  gstreamer1.0-libav
)
# WebKitGTK plays media through GStreamer; the good plug-ins decode WebM (VP8, VP9), while
# the H.264 in the MP4 files that video providers return needs libav's decoder.

missing=()
for package in "${debian_packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done

# node and npm may come with the machine rather than from Debian; do not replace them.
if command -v node >/dev/null 2>&1; then
  filtered=()
  for package in "${missing[@]}"; do
    [[ "$package" == nodejs || "$package" == npm ]] || filtered+=("$package")
  done
  missing=("${filtered[@]+"${filtered[@]}"}")
fi

if ((${#missing[@]} > 0)); then
  echo "[setup] installing Debian packages: ${missing[*]}"
  if [[ $(id -u) -ne 0 ]]; then
    echo "[setup] installing packages needs root; run as root or install them by hand" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi

# Page tests drive Debian's chromium through puppeteer-core (never download a browser),
# the agent tests speak through the MCP SDK and the style sheet test parses with postcss.
# Every development dependency of package.json is checked, so a newly added one is installed.
root=$(cd "$(dirname "$0")/.." && pwd)
if [[ -f "$root/package.json" ]]; then
  npm_missing=$(cd "$root" && node -e '
    const fs = require("fs");
    const wanted = Object.keys(require("./package.json").devDependencies ?? {});
    console.log(wanted.filter((name) => !fs.existsSync(`node_modules/${name}/package.json`)).join(" "));')
  if [[ -n "$npm_missing" ]]; then
    echo "[setup] installing npm packages: $npm_missing"
    (cd "$root" && PUPPETEER_SKIP_DOWNLOAD=1 npm install --no-audit --no-fund)
  fi
fi
