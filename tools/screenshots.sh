#!/usr/bin/env bash
# Regenerates the README's pictures (docs/*.png) from the examples with
# quovara-cli render. Usage: tools/screenshots.sh [BUILD_DIR] (default build).
set -euo pipefail
cd "$(dirname "$0")/.."
cli="${1:-build}/cli/quovara-cli"
if [ ! -x "$cli" ]; then
  echo "$cli not found: build first (make build)" >&2
  exit 1
fi
mkdir -p docs
"$cli" render examples/natural-spline.xml --tab 1 --size 800x450 --out docs/natural-spline.png
"$cli" render examples/smooth-surface.xml --tab 1 --size 1000x450 --out docs/smooth-surface.png
echo "docs/natural-spline.png docs/smooth-surface.png written"
