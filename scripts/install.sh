#!/usr/bin/env bash
# Installs what is missing, builds both targets, installs the Linux velto.clap into the user's
# CLAP folder and renders the test corpus through it into demo/. Run through sudo, it installs
# for the user who ran sudo, into that user's ~/.clap and owned by that user.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/deps.sh"
bash "$root/scripts/build.sh"

user=$(id -un)
home=$HOME
if [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ]; then
  user=$SUDO_USER
  home=$(getent passwd "$user" | cut -d: -f6)
fi
group=$(id -gn "$user")
clap_dir="$home/.clap"
if [ ! -d "$clap_dir" ]; then
  install -d -o "$user" -g "$group" "$clap_dir"
fi
# Copy beside the target, then rename: a host scanning meanwhile never sees half a library.
install -o "$user" -g "$group" -m 0755 "$root/build/linux/velto.clap" "$clap_dir/.velto.clap.tmp"
mv -f "$clap_dir/.velto.clap.tmp" "$clap_dir/velto.clap"
if [ "$user" = root ]; then
  echo "installed $clap_dir/velto.clap: root's CLAP folder, which only hosts run as root see" \
    "(run this script through sudo from your own account to install for that account)"
else
  echo "installed $clap_dir/velto.clap for the user $user"
fi

"$root/build/linux/tools/velto-render/velto-render" --plugin "$clap_dir/velto.clap" \
  --corpus "$root/demo"
