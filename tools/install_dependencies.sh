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
  libgtest-dev libgmock-dev libbenchmark-dev python3-jsonschema
  xvfb xauth chromium nodejs npm
)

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

# Page tests drive Debian's chromium through puppeteer-core; never download a browser.
root=$(cd "$(dirname "$0")/.." && pwd)
if [[ -f "$root/package.json" && ( ! -d "$root/node_modules/puppeteer-core" ||
      ! -d "$root/node_modules/@modelcontextprotocol/sdk" ) ]]; then
  echo "[setup] installing npm packages"
  (cd "$root" && PUPPETEER_SKIP_DOWNLOAD=1 npm install --no-audit --no-fund)
fi
