#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the program and the tests need,
# skipping those already present. Uses sudo when not run as root.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-tools-dev qt6-tools-dev-tools
  libqt6sql6-sqlite libqt6sql6-odbc libgl-dev qt6-translations-l10n
  libsqlite3-dev sqlite3
  unixodbc unixodbc-dev tdsodbc
  libxlsxwriter-dev libgsf-1-dev
  xvfb xauth unzip fonts-dejavu-core
  libreoffice-writer-nogui
  libsane-dev qt6-pdf-dev qt6-charts-dev libqt6opengl6-dev
  liborcus-dev libixion-dev libboost-dev libfreexl-dev libzip-dev libreoffice-calc-nogui
  chromium chromium-driver libxtst-dev x11-xkb-utils
  qtkeychain-qt6-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
