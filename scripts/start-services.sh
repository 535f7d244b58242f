#!/usr/bin/env bash
# Starts the services the tests use, on loopback only, and appends their
# settings to ENVFILE as shell assignments (test.sh sources it):
#   - a throw-away MariaDB server with a fresh data directory and a free port,
#     and a user 'zir'@'127.0.0.1' with all privileges (tests create and drop
#     their own databases);
#   - an SMTP sink (scripts/smtp_sink.py) that takes AUTH LOGIN for one user
#     and saves each message as a .eml file; a second port offers STARTTLS
#     with a throw-away certificate when openssl is there.
# The state lives under $ZIRA_SERVICES_DIR (default build/services);
# scripts/stop-services.sh stops what was started here and removes it.
set -euo pipefail

if [ $# -ne 1 ]; then
    echo "uso: $0 ARQUIVO_DE_AMBIENTE" >&2
    exit 2
fi
envfile="$1"
root="$(cd "$(dirname "$0")/.." && pwd)"
services="${ZIRA_SERVICES_DIR:-$root/build/services}"
mkdir -p "$services"
services="$(cd "$services" && pwd)"

# A port nobody listens on now; mariadbd may still lose a race for it, so the
# caller retries with another one.
free_port() {
    local p i
    for i in $(seq 1 200); do
        p=$(( 20000 + (RANDOM * 32768 + RANDOM) % 40000 ))
        if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then
            echo "$p"
            return 0
        fi
    done
    return 1
}

random_secret() {
    head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n' | cut -c1-24
}

odbc_driver_for_mariadb() {
    local name
    if command -v odbcinst >/dev/null 2>&1; then
        while IFS= read -r name; do
            name="${name#[}"; name="${name%]}"
            case "$name" in
                *MariaDB*|*MySQL*) echo "$name"; return 0 ;;
            esac
        done < <(odbcinst -q -d 2>/dev/null)
    fi
    echo "MariaDB Unicode"
}

start_mariadb() {
    local dir="$services/mariadb"
    local pidfile="$services/mariadb.pid"
    # A server left by an interrupted run is ours and throw-away: stop it.
    if [ -f "$pidfile" ] && kill -0 "$(cat "$pidfile")" 2>/dev/null; then
        echo "Parando o MariaDB de teste deixado por uma execução anterior (pid $(cat "$pidfile"))." >&2
        ZIRA_SERVICES_DIR="$services" "$root/scripts/stop-services.sh"
    fi
    rm -rf "$dir"
    mkdir -p "$dir"
    mariadb-install-db --no-defaults --datadir="$dir/data" \
        --auth-root-authentication-method=normal --user=root >"$dir/install.log" 2>&1 || {
        echo "mariadb-install-db falhou:" >&2; cat "$dir/install.log" >&2; return 1; }

    # TLS from a throw-away CA, so that the online connection's encryption and
    # its refusal of a wrong CA can be tested.
    local tls_args=() ca=""
    if command -v openssl >/dev/null 2>&1 &&
        openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=ZIRA test CA" \
            -keyout "$dir/ca-key.pem" -out "$dir/ca.pem" >"$dir/openssl.log" 2>&1 &&
        openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" \
            -keyout "$dir/server-key.pem" -out "$dir/server.csr" >>"$dir/openssl.log" 2>&1 &&
        openssl x509 -req -in "$dir/server.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca-key.pem" -CAcreateserial \
            -days 2 -extfile <(printf 'subjectAltName=IP:127.0.0.1\n') \
            -out "$dir/server-cert.pem" >>"$dir/openssl.log" 2>&1; then
        tls_args=(--ssl-ca="$dir/ca.pem" --ssl-cert="$dir/server-cert.pem" --ssl-key="$dir/server-key.pem")
        ca="$dir/ca.pem"
    fi

    local sock="$dir/mysqld.sock" port pid attempt ready
    for attempt in 1 2 3; do
        port="$(free_port)" || { echo "Nenhuma porta livre encontrada." >&2; return 1; }
        mariadbd --no-defaults --datadir="$dir/data" --socket="$sock" --port="$port" \
            --bind-address=127.0.0.1 --user=root --pid-file="$dir/mariadbd.pid" \
            --log-error="$dir/error.log" --skip-log-bin --innodb-buffer-pool-size=32M \
            --character-set-server=utf8mb4 --collation-server=utf8mb4_general_ci \
            "${tls_args[@]}" \
            </dev/null >/dev/null 2>&1 &
        pid=$!
        echo "$pid" >"$pidfile"
        ready=0
        for _ in $(seq 1 60); do
            if ! kill -0 "$pid" 2>/dev/null; then
                break
            fi
            if mariadb-admin --no-defaults --socket="$sock" -uroot ping >/dev/null 2>&1; then
                ready=1
                break
            fi
            sleep 0.5
        done
        [ "$ready" = 1 ] && break
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        rm -f "$pidfile"
        echo "MariaDB de teste não iniciou na porta $port (tentativa $attempt)." >&2
        [ -f "$dir/error.log" ] && tail -n 20 "$dir/error.log" >&2
    done
    [ "$ready" = 1 ] || return 1

    local password
    password="$(random_secret)"
    mariadb --no-defaults --socket="$sock" -uroot <<SQL
CREATE USER 'zir'@'127.0.0.1' IDENTIFIED BY '$password';
GRANT ALL PRIVILEGES ON *.* TO 'zir'@'127.0.0.1';
FLUSH PRIVILEGES;
SQL

    {
        echo "ZIRA_TEST_MYSQL_HOST=127.0.0.1"
        echo "ZIRA_TEST_MYSQL_PORT=$port"
        echo "ZIRA_TEST_MYSQL_USER=zir"
        echo "ZIRA_TEST_MYSQL_PASSWORD=$password"
        printf "ZIRA_TEST_MYSQL_DRIVER='%s'\n" "$(odbc_driver_for_mariadb)"
        if [ -n "$ca" ]; then
            echo "ZIRA_TEST_MYSQL_CA=$ca"
        fi
    } >>"$envfile"
    echo "MariaDB de teste em 127.0.0.1:$port (pid $pid)."
}

start_smtp_sink() {
    local dir="$services/smtp"
    local pidfile="$services/smtp.pid"
    if [ -f "$pidfile" ] && kill -0 "$(cat "$pidfile")" 2>/dev/null; then
        echo "Parando o servidor SMTP de teste deixado por uma execução anterior (pid $(cat "$pidfile"))." >&2
        kill "$(cat "$pidfile")" 2>/dev/null || true
        sleep 1
    fi
    rm -f "$pidfile"
    rm -rf "$dir"
    mkdir -p "$dir/mail"

    local tls_args=()
    if command -v openssl >/dev/null 2>&1 &&
        openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=127.0.0.1" \
            -addext "subjectAltName=IP:127.0.0.1" \
            -keyout "$dir/key.pem" -out "$dir/cert.pem" >"$dir/openssl.log" 2>&1; then
        tls_args=(--cert "$dir/cert.pem" --key "$dir/key.pem")
    fi

    local user="postmaster@zira.test" password pid
    password="$(random_secret)"
    ZIRA_SMTP_SINK_PASSWORD="$password" /usr/bin/python3 "$root/scripts/smtp_sink.py" serve \
        --mail-dir "$dir/mail" --ready "$dir/ready" --user "$user" "${tls_args[@]}" \
        </dev/null >"$dir/sink.log" 2>&1 &
    pid=$!
    echo "$pid" >"$pidfile"
    for _ in $(seq 1 60); do
        [ -f "$dir/ready" ] && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.25
    done
    if [ ! -f "$dir/ready" ]; then
        echo "O servidor SMTP de teste não iniciou:" >&2
        cat "$dir/sink.log" >&2
        kill "$pid" 2>/dev/null || true
        rm -f "$pidfile"
        return 1
    fi
    local port tls_port
    read -r port tls_port <"$dir/ready"
    {
        echo "ZIRA_TEST_SMTP_HOST=127.0.0.1"
        echo "ZIRA_TEST_SMTP_PORT=$port"
        echo "ZIRA_TEST_SMTP_USER=$user"
        echo "ZIRA_TEST_SMTP_PASSWORD=$password"
        echo "ZIRA_TEST_SMTP_DIR=$dir/mail"
        if [ "$tls_port" != 0 ]; then
            echo "ZIRA_TEST_SMTP_TLS_PORT=$tls_port"
            echo "ZIRA_TEST_SMTP_CA=$dir/cert.pem"
        fi
    } >>"$envfile"
    echo "Servidor SMTP de teste em 127.0.0.1:$port (STARTTLS: ${tls_port}) (pid $pid)."
}

start_mariadb
start_smtp_sink
