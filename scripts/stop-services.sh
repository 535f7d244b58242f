#!/usr/bin/env bash
# Stops the services scripts/start-services.sh started (by the pids it
# recorded) and removes their state. Safe to run when nothing is running.
set -uo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
services="${ZIRA_SERVICES_DIR:-$root/build/services}"

# Stops one recorded process: TERM, up to 30 s for a clean shutdown, then KILL.
stop_pid_file() {
    local pidfile="$1" pid
    [ -f "$pidfile" ] || return 0
    pid="$(cat "$pidfile")"
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
        kill "$pid" 2>/dev/null
        for _ in $(seq 1 60); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.5
        done
        if kill -0 "$pid" 2>/dev/null; then
            kill -9 "$pid" 2>/dev/null
            sleep 0.5
        fi
    fi
    rm -f "$pidfile"
}

stop_pid_file "$services/mariadb.pid"
rm -rf "$services/mariadb"
stop_pid_file "$services/smtp.pid"
rm -rf "$services/smtp"
exit 0
