#!/usr/bin/env bash
# Saves the hand-written status_qnt.fods as .xlsx and .xls with LibreOffice, so the
# import is tested on workbooks another program wrote. Run from this folder.
set -euo pipefail
cd "$(dirname "$0")"
profile="$(mktemp -d)"
trap 'rm -rf "$profile"' EXIT
for format in xlsx xls; do
  soffice -env:UserInstallation="file://$profile" --headless --convert-to "$format" --outdir . status_qnt.fods
done
