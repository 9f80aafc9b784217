# Sourced by the set-up scripts. Run through sudo, a script works for the user who ran sudo: it
# sets `user`, `home` and `group` to that user's, and hand_over gives that user what the script
# made in the clone (as root it would stay root's, and the user could neither rebuild nor delete
# it without sudo). Run as anyone else, they are that user's own and hand_over does nothing.
user=$(id -un)
home=$HOME
if [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ]; then
  user=$SUDO_USER
  home=$(getent passwd "$user" | cut -d: -f6)
fi
group=$(id -gn "$user")

# hand_over PATH...: the paths that exist, and everything inside them, to the user (when the
# clone is theirs).
hand_over() {
  [ "$user" != "$(id -un)" ] || return 0
  local clone
  clone=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  if [ "$(stat -c %u "$clone")" != "$(id -u "$user")" ]; then
    echo "left $* owned by $(id -un): the clone is not the user $user's"
    return 0
  fi
  local paths=() path
  for path in "$@"; do [ -e "$path" ] && paths+=("$path"); done
  ((${#paths[@]})) || return 0
  # -h without -L: a link inside is changed itself, never what it points at.
  chown -R -h "$user:$group" "${paths[@]}" && echo "handed ${paths[*]} to the user $user"
}
