#!/usr/bin/env bash
# Installs the Debian packages the build needs when any is missing. As root it installs them; otherwise it
# prints the one apt-get line to run and stops.
set -euo pipefail
packages=(cmake ninja-build g++ clang libclang-rt-14-dev libexpat1-dev nlohmann-json3-dev libgtest-dev libgmock-dev
          libbenchmark-dev libxml2-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "missing packages; run: sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq "${missing[@]}" >/dev/null
