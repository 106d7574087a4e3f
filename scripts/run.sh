#!/usr/bin/env bash
# Installs what is missing, builds, generates the demo CD and starts the
# walkthrough on it, or with --menu the CD's launcher. Other arguments are
# passed to the walkthrough ("/m" for a shared visit). KL_DISPLAY=window runs
# it in a window.
source "$(dirname "$0")/setup.sh"
setup_packages
build_preset release
exe="$KL_ROOT/build/release/cd/dodirozi/kelmora3d"
if [ "${1:-}" = "--menu" ]; then
  shift
  exe="$KL_ROOT/build/release/cd/cdmenu"
fi
[ -x "$exe" ] || { echo "the program was not built: $exe" >&2; exit 1; }
exec "$exe" "$@"
