#!/usr/bin/env bash
# Starts the real program under Xvfb, walks it through its pages and dialogs
# by their accessible names, and saves one 800 x 600 PNG per page and dialog
# in docs/screenshots/. Needs the test packages (scripts/install-deps.sh --tests)
# and a built program (./test.sh or ./run.sh builds it).
set -euo pipefail
cd "$(dirname "$0")/.."
program="${1:-build/zirassist}"
out="docs/screenshots"
[ -x "$program" ] || { echo "Programa não encontrado: $program (compile antes)." >&2; exit 1; }
mkdir -p "$out"
rm -f "$out"/*.png
xvfb-run -a -s "-screen 0 1024x768x24" scripts/a11y_session.sh \
    /usr/bin/python3 tests/app/walk_wizard.py "$program" --shots "$out"
ls "$out"
