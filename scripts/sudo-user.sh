# Sourced by the set-up scripts. Run through sudo, a script works for the user who ran sudo: it
# sets `user`, `home` and `group` to that user's. hand_over gives what the script made in the
# clone back to the clone's owner when root made it (as root's the owner could neither rebuild
# nor delete it without sudo): through sudo when the clone is the sudo user's, and run as root
# itself when the clone is another account's. Run as anyone else, everything is that user's own
# and hand_over does nothing.
user=$(id -un)
home=$HOME
if [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ]; then
  user=$SUDO_USER
  home=$(getent passwd "$user" | cut -d: -f6)
fi
group=$(id -gn "$user")

# hand_over PATH...: the paths that exist, and everything inside them, to the clone's owner.
hand_over() {
  [ "$(id -u)" -eq 0 ] || return 0
  local clone owner owner_group name
  clone=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  owner=$(stat -c %u "$clone")
  [ "$owner" -ne 0 ] || return 0
  if [ "$user" != "$(id -un)" ] && [ "$owner" != "$(id -u "$user")" ]; then
    echo "left $* owned by $(id -un): the clone is not the user $user's"
    return 0
  fi
  # An owner without an account here (a clone unpacked from elsewhere) keeps the clone's group.
  owner_group=$(id -g "$owner" 2>/dev/null || stat -c %g "$clone")
  name=$(id -un "$owner" 2>/dev/null || echo "$owner")
  local paths=() path
  for path in "$@"; do [ -e "$path" ] && paths+=("$path"); done
  ((${#paths[@]})) || return 0
  # -h without -L: a link inside is changed itself, never what it points at.
  chown -R -h "$owner:$owner_group" "${paths[@]}" && echo "handed ${paths[*]} to the user $name"
}
