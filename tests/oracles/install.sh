#!/bin/sh
# Installs the npm package mdb-reader, pinned by package-lock.json, into node_modules here.
# Without a registry (offline machines) the comparisons with mdb-reader are skipped, so this
# never fails: it says so instead.
cd "$(dirname "$0")" || exit 1

installed() {
  node -e '
    const lock = require("./package-lock.json").packages["node_modules/mdb-reader"].version;
    const have = require("./node_modules/mdb-reader/package.json").version;
    process.exit(lock === have ? 0 : 1);' 2>/dev/null
}

# Test runs of several build folders may start this at once.
exec 9<package.json
flock 9 2>/dev/null || true

if installed; then
  echo "mdb-reader is installed"
  exit 0
fi
if timeout 300 npm ci --no-audit --no-fund --loglevel=error; then
  echo "mdb-reader installed"
else
  echo "npm could not install mdb-reader (is the npm registry reachable?): the comparisons with mdb-reader will be skipped"
fi
exit 0
