#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the product need, when any is missing.
set -euo pipefail
PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git clang-format
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libqt6sql6-sqlite libgl1-mesa-dev libxkbcommon-dev
  libsqlite3-dev sqlite3 libpcre2-dev openssl libssl-dev
  postgresql-15 libpq-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-noto-cjk fonts-wqy-microhei poppler-utils
  qt6-httpserver-dev qt6-websockets-dev libssl-dev qt6-charts-dev libqt6opengl6-dev
  chromium
  dpkg-dev file systemd desktop-file-utils
  libquazip1-qt6-dev libfreexl-dev libxlsxwriter-dev
)
# The browser test drives chromium through puppeteer-core, installed with npm into the build folder.
command -v npm >/dev/null 2>&1 || PACKAGES+=(nodejs npm)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  SUDO=()
elif command -v sudo >/dev/null 2>&1; then
  SUDO=(sudo)
else
  echo "Missing packages: ${missing[*]}" >&2
  echo "Run this script as root (or install sudo) so that apt-get can install them." >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
