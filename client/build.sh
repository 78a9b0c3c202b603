#!/usr/bin/env bash
# Compiles the client into dist/, first installing the pinned TypeScript compiler with `npm ci`
# when node_modules does not hold exactly what package-lock.json names.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
stamp=node_modules/.installed-lock.json
if ! cmp -s package-lock.json "$stamp"; then
    # To standard error, so that `npm pack --json` (whose prepack runs this) prints only JSON.
    npm ci --no-audit --no-fund --prefer-offline >&2
    cp package-lock.json "$stamp"
fi
# A fresh dist/, so that nothing of a removed source is copied into an extension.
rm -rf dist
npm run --silent build
