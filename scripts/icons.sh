#!/usr/bin/env bash
# Renders the icon's PNGs (the hicolor sizes listed in dist/icons/sizes) from dist/icons/k40-device-manager.svg, after
# a change of the drawing. The PNGs are kept in the repository: the build needs no SVG renderer.
# Needs rsvg-convert (Debian package librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")/../dist/icons"
for size in $(cat sizes); do
    mkdir -p "${size}x${size}"
    rsvg-convert -w "$size" -h "$size" -o "${size}x${size}/k40-device-manager.png" \
        k40-device-manager.svg
done
