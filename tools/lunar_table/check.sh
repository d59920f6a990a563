#!/usr/bin/env bash
# Development check of the lunar calendar table against two independent
# libraries from the npm registry, installed into a scratch folder that is
# removed afterwards. Not part of the build or the tests.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
(cd "$scratch" && npm init -y >/dev/null && npm install --no-audit --no-fund --loglevel=error lunar-javascript@1.7.7 solarlunar@3.1.0 >/dev/null)
NODE_PATH="$scratch/node_modules" node "$here/check.js" "$here/../../src/compat/lunar_calendar.cpp"
