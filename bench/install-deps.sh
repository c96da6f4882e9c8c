#!/usr/bin/env bash
# Installs the benchmark's origin server, rival proxies and load generator; idempotent.
# Package scripts are kept from starting the services: the benchmark starts its own.
set -euo pipefail
pkgs=(nginx tinyproxy privoxy squid apache2-utils)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
had_policy=0
[ -e /usr/sbin/policy-rc.d ] && had_policy=1
if [ $had_policy -eq 0 ]; then
  printf '#!/bin/sh\nexit 101\n' | $SUDO tee /usr/sbin/policy-rc.d >/dev/null
  $SUDO chmod +x /usr/sbin/policy-rc.d
fi
$SUDO apt-get update -qq || true
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
[ $had_policy -eq 0 ] && $SUDO rm -f /usr/sbin/policy-rc.d
# Stop anything the packages started after all.
for s in nginx tinyproxy privoxy squid; do $SUDO pkill -x "$s" 2>/dev/null || true; done
