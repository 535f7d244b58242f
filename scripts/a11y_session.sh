#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with the accessibility bus,
# as a desktop would have it; used under xvfb-run by the accessibility test
# and the screenshots.
set -euo pipefail
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] || [ "${1:-}" != "--inside" ]; then
    exec dbus-run-session -- "$0" --inside "$@"
fi
shift
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
/usr/libexec/at-spi-bus-launcher --launch-immediately 2>/dev/null &
launcher=$!
trap 'kill $launcher 2>/dev/null || true' EXIT
# The program looks for the accessibility bus once, at start: wait for it.
for _ in $(seq 1 50); do
    if dbus-send --session --dest=org.a11y.Bus --print-reply /org/a11y/bus org.a11y.Bus.GetAddress \
        >/dev/null 2>&1; then
        break
    fi
    sleep 0.2
done
"$@"
