#!/usr/bin/env bash
# Installs what is missing, builds, generates the demo CD and starts the
# walkthrough on it. Arguments are passed to the walkthrough ("/m" for a
# shared visit). KL_DISPLAY=window runs it in a window.
source "$(dirname "$0")/setup.sh"
setup_packages
build_preset release
exe="$KL_ROOT/build/release/cd/dodirozi/kelmora3d"
[ -x "$exe" ] || { echo "the walkthrough was not built: $exe" >&2; exit 1; }
exec "$exe" "$@"
