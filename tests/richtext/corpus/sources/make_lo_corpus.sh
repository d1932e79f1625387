#!/usr/bin/env bash
# Rewrites the LibreOffice-made corpus files from the HTML documents beside this script.
# lo_resaved_ours.rtf is our own writer's output for richedit_cp1251.rtf, opened and saved
# again by LibreOffice (soffice --convert-to "rtf:Rich Text Format").
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
for name in lo_formatting lo_lists_table lo_lists_styles; do
    soffice --headless --infilter="HTML (StarWriter)" --convert-to "rtf:Rich Text Format" \
        --outdir "$tmp" "$here/$name.html" > /dev/null
    cp "$tmp/$name.rtf" "$here/../$name.rtf"
done
