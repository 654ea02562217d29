# Shared by scripts/test and scripts/demo: finds what a fresh Debian machine lacks and
# installs it as root, or prints the one apt-get line to run.

orbelind_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

# Debian packages the build, the tests and the demo need.
orbelind_packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev libicu-dev
  qt6-base-dev libgl-dev
  mdbtools clang-format clang-tidy libfuse3-dev fuse3
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 googletest wine wine64 fonts-wine xvfb xdotool
)

# Commands that may come from elsewhere than Debian (Node.js often does): a package is only
# asked for when the command is missing.
declare -A orbelind_commands=([node]=nodejs [npm]=npm)

orbelind_missing_packages() {
  local missing=() package command
  for package in "${orbelind_packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed'; then
      missing+=("$package")
    fi
  done
  for command in "${!orbelind_commands[@]}"; do
    command -v "$command" >/dev/null 2>&1 || missing+=("${orbelind_commands[$command]}")
  done
  printf '%s\n' "${missing[@]}" | sort -u | tr '\n' ' '
}

orbelind_ensure_packages() {
  local missing
  missing=$(orbelind_missing_packages)
  [ -z "${missing// /}" ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    # Another install may hold dpkg's lock (a desktop's updater, a second script): wait for it.
    echo "Installing: ${missing% } (waiting up to 10 minutes should another install be running)"
    export DEBIAN_FRONTEND=noninteractive
    local wait=(-o DPkg::Lock::Timeout=600) log
    # apt's own words (debconf's notes among them) are shown only should it fail.
    log=$(mktemp)
    # shellcheck disable=SC2086
    if ! { apt-get "${wait[@]}" update -qq &&
      apt-get "${wait[@]}" install -y -qq --no-install-recommends $missing; } >"$log" 2>&1; then
      cat "$log"
      rm -f "$log"
      echo "The install failed."
      exit 1
    fi
    rm -f "$log"
  else
    echo "Missing Debian packages. Run:"
    echo "  sudo apt-get install -y $missing"
    exit 1
  fi
}

orbelind_jobs() { nproc 2>/dev/null || echo 2; }
