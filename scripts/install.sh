#!/usr/bin/env bash
# Installs what is missing, builds both targets, installs the Linux velto.clap into the user's
# CLAP folder and renders the test corpus through it into demo/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/deps.sh"
bash "$root/scripts/build.sh"

clap_dir="$HOME/.clap"
mkdir -p "$clap_dir"
# Copy beside the target, then rename: a host scanning meanwhile never sees half a library.
cp "$root/build/linux/velto.clap" "$clap_dir/.velto.clap.tmp"
mv -f "$clap_dir/.velto.clap.tmp" "$clap_dir/velto.clap"
echo "installed $clap_dir/velto.clap"

"$root/build/linux/tools/velto-render/velto-render" --plugin "$clap_dir/velto.clap" \
  --corpus "$root/demo"
