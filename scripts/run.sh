#!/usr/bin/env bash
# Installs what is missing, builds, creates the demo database if absent and starts the product:
# balance-server on the demo database (with its payment-notification listener), the payment
# sandbox beside it, and the host connected to the server. BALANCE_RUN_EMBEDDED=1 starts the host
# alone on the database file instead (no online payments).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${BALANCE_BUILD_DIR:-$ROOT/build}"
"$ROOT/scripts/deps.sh"
"$ROOT/scripts/build.sh"
DATA="${BALANCE_DATA_DIR:-$ROOT/var}"
DB="$DATA/demo.db"
mkdir -p "$DATA"
if [ ! -f "$DB" ] && [ -x "$BUILD/tools/balance-db/balance-db" ]; then
  "$BUILD/tools/balance-db/balance-db" demo "$DB" --password "${BALANCE_DEMO_PASSWORD:-demo1234}" | tee "$DATA/demo-logins.txt"
elif [ -f "$DB" ]; then
  # A demo database made by an earlier version is moved to the current schema (verified).
  "$BUILD/tools/balance-db/balance-db" upgrade "$DB" > /dev/null || true
fi
if [ ! -x "$BUILD/host/balance-host" ]; then
  echo "The host program is not built yet; starting the SQL console on $DB instead."
  echo "Type one Oracle-dialect statement per line; an empty line or Ctrl+D quits."
  while IFS= read -r -p "sql> " line && [ -n "$line" ]; do
    "$BUILD/tools/balance-db/balance-db" sql "$DB" "$line" || true
  done
  exit 0
fi
if [ "${BALANCE_RUN_EMBEDDED:-0}" = 1 ] || [ ! -x "$BUILD/sandbox/balance-paysandbox" ]; then
  exec "$BUILD/host/balance-host" --connect "embedded:$DB" "$@"
fi

SERVER_PORT="${BALANCE_SERVER_PORT:-8866}"
PAYMENTS_PORT="${BALANCE_PAYMENTS_PORT:-8867}"
SANDBOX_PORT="${BALANCE_SANDBOX_PORT:-8870}"
# The service login and the payment secret of this machine's demo: random, made once, private.
SECRETS="$DATA/secrets.env"
if [ ! -f "$SECRETS" ]; then
  (umask 077 && printf 'BALANCE_LOGIN_PASSWORD=%s\nBALANCE_PAYMENT_SECRET=%s\n' \
    "$(openssl rand -hex 24)" "$(openssl rand -hex 32)" > "$SECRETS")
fi
set -a
# shellcheck disable=SC1090
. "$SECRETS"
set +a
HOST_INI="$DATA/balance-host.ini"
if [ ! -f "$HOST_INI" ]; then
  SB="http://127.0.0.1:$SANDBOX_PORT"
  cat > "$HOST_INI" <<INI
[connection]
target=tcp://127.0.0.1:$SERVER_PORT

; The payment provider's addresses: here the sandbox (docs/payments.md says how to point them
; at a real provider).
[deployment]
PAY_BY_USER_SHOW=$SB/wallet/pay?
PayURL=$SB/gateway/pay?
CFTPayAddress=$SB/
PayRedirectHost=$SB/
UnionPayURL=$SB/RZYLInterface/qryYLUrl.do?
PayStatusURL=$SB/
PayStatusURL2=$SB/
UnionPayMerchant=898000000000001
ClientIP=127.0.0.1
INI
fi

LOGS="$DATA/logs"
mkdir -p "$LOGS"
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT
"$BUILD/tools/balance-server/balance-server" --db "$DB" --port "$SERVER_PORT" --payments-port "$PAYMENTS_PORT" \
  > "$LOGS/server.out" 2> "$LOGS/server.log" &
pids+=($!)
"$BUILD/sandbox/balance-paysandbox" --port "$SANDBOX_PORT" \
  --notify "http://127.0.0.1:$PAYMENTS_PORT/payments/notify" > "$LOGS/sandbox.out" 2> "$LOGS/sandbox.log" &
pids+=($!)
for _ in $(seq 100); do
  grep -q "payments listening" "$LOGS/server.out" 2>/dev/null && grep -q "listening" "$LOGS/sandbox.out" 2>/dev/null && break
  sleep 0.1
done
if ! grep -q "payments listening" "$LOGS/server.out" || ! grep -q "listening" "$LOGS/sandbox.out"; then
  echo "balance-server or the payment sandbox did not start; see $LOGS/server.log and $LOGS/sandbox.log" >&2
  exit 1
fi
echo "balance-server on 127.0.0.1:$SERVER_PORT, payment sandbox on http://127.0.0.1:$SANDBOX_PORT/ (logs in $LOGS)"
"$BUILD/host/balance-host" --config "$HOST_INI" "$@"
