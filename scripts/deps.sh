#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any of them is missing.
set -euo pipefail
packages=(
  build-essential cmake pkg-config dpkg-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev dpf-source
  libx11-dev libgl-dev libgl1-mesa-dri libglx-mesa0 fonts-roboto-unhinted
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  wine wine64 xvfb xauth
  qtractor locales acl
  clang libclang-rt-14-dev
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get -o DPkg::Lock::Timeout=600 update -q
  apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "${missing[@]}"
fi

# The number readers and writers are tested under a comma-decimal locale as well.
if ! locale -a 2>/dev/null | grep -qiE '^de_DE\.utf-?8$'; then
  localedef -i de_DE -c -f UTF-8 -A /usr/share/locale/locale.alias de_DE.UTF-8
fi

# Dear ImGui is compiled from Debian's source package, unpacked once per machine.
imgui_dir=/usr/local/src/imgui-1.86
if [ ! -f "$imgui_dir/imgui.h" ]; then
  sources=/etc/apt/sources.list.d/velto-deb-src.sources
  if ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ && ! grep -qs '^deb-src' /etc/apt/sources.list; then
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources >"$sources"
    apt-get -o DPkg::Lock::Timeout=600 update -q
  fi
  work=$(mktemp -d)
  (cd "$work" && apt-get source -q imgui=1.86+ds-1 >/dev/null)
  mkdir -p "$(dirname "$imgui_dir")"
  rm -rf "$imgui_dir"
  mv "$work"/imgui-1.86* "$imgui_dir"
  rm -rf "$work"
fi
