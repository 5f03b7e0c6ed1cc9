#!/usr/bin/env bash
# Installs the Debian packages that building and testing Tamzel need.
# Idempotent: installs only what is missing. As root it runs apt-get itself;
# otherwise it prints the one command to run and stops.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libcli11-dev libsndfile1-dev libsdl2-dev
  qt6-base-dev fonts-liberation xvfb xauth
)
# Extra packages other parts of the build add here, one word each.
if [[ -f scripts/extra-deps.txt ]]; then
  while read -r pkg _; do
    [[ -n "$pkg" && "$pkg" != \#* ]] && packages+=("$pkg")
  done < scripts/extra-deps.txt
fi


missing=()
for pkg in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
done

if [[ ${#missing[@]} -eq 0 ]]; then
  exit 0
fi

if [[ $(id -u) -ne 0 ]]; then
  echo "Tamzel needs these packages; please run:" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi

# A package manager left half-way (an image that stopped while configuring a
# package) makes every apt-get refuse: finish that first. A package that is
# half-configured does not read as installed, so it is among the missing ones.
# While another dpkg or apt-get runs, its lock is held and the audit may show
# its work in progress: wait for it (dpkg says so in its message).
repair_dpkg() {
  local audit out tries=0
  audit=$(dpkg --audit 2>/dev/null || true)
  [[ -n "$audit" ]] || return 0
  echo "The package manager was left half-way; running dpkg --configure -a" >&2
  until out=$(DEBIAN_FRONTEND=noninteractive dpkg --configure -a 2>&1); do
    if ! grep -q 'lock' <<<"$out" || (( ++tries > 60 )); then
      printf '%s\n' "$out" >&2
      return 1
    fi
    sleep 5
  done
}
repair_dpkg

echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
# Another package manager at work holds dpkg's lock: wait for it rather than fail.
apt-get -o DPkg::Lock::Timeout=300 update -qq
apt-get -o DPkg::Lock::Timeout=300 install -y -qq --no-install-recommends "${missing[@]}"
