#!/usr/bin/env bash
# Installs what is missing, builds both targets, installs the Linux velto.clap into the user's
# CLAP folder and renders the test corpus through it into demo/. Run through sudo, it installs
# for the user who ran sudo, into that user's ~/.clap and owned by that user, and hands the
# clone's build/ and demo/ to that user as well (when the clone is theirs).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

user=$(id -un)
home=$HOME
if [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ]; then
  user=$SUDO_USER
  home=$(getent passwd "$user" | cut -d: -f6)
fi
group=$(id -gn "$user")

# Built as root, build/ and demo/ would stay root's, and the user could neither rebuild nor
# delete them without sudo; handed over also when a step fails.
hand_over() {
  [ "$user" != "$(id -un)" ] || return 0
  if [ "$(stat -c %u "$root")" != "$(id -u "$user")" ]; then
    echo "left $root/build and $root/demo owned by $(id -un): the clone is not the user $user's"
    return 0
  fi
  local dirs=()
  for dir in "$root/build" "$root/demo"; do [ -e "$dir" ] && dirs+=("$dir"); done
  ((${#dirs[@]})) || return 0
  # -h without -L: a link inside is changed itself, never what it points at.
  chown -R -h "$user:$group" "${dirs[@]}" && echo "handed ${dirs[*]} to the user $user"
}
trap hand_over EXIT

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
