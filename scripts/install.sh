#!/usr/bin/env bash
# Installs what is missing, builds both targets, installs the Linux velto.clap into the user's
# CLAP folder and renders the test corpus through it into demo/. Run through sudo, it installs
# for the user who ran sudo, into that user's ~/.clap and owned by that user. Run as root, it
# hands the clone's build/ and demo/ back to the clone's owner (through sudo: when the clone is
# the sudo user's).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

source "$root/scripts/sudo-user.sh"
# Handed over also when a step fails.
trap 'hand_over "$root/build" "$root/demo"' EXIT

bash "$root/scripts/deps.sh"
bash "$root/scripts/build.sh"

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
echo "velto-render is not put on PATH: run it as $root/build/linux/tools/velto-render/velto-render"
