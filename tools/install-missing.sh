#!/usr/bin/env bash
# Installs those of the given Debian packages that are not installed yet,
# with sudo when not run as root. Used by the other tools/ scripts.
set -euo pipefail
# The test command builds other configurations in the background while its
# tests run: one apt-get at a time.
exec 9>"${TMPDIR:-/tmp}/vendramo-install.lock"
flock 9
missing=()
for p in "$@"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
((${#missing[@]})) || exit 0
echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
