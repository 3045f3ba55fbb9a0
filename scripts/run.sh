#!/usr/bin/env bash
# Installs what is missing, builds, creates the demo database if absent and starts the product.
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
fi
if [ -x "$BUILD/host/balance-host" ]; then
  exec "$BUILD/host/balance-host" --connect "embedded:$DB" "$@"
fi
echo "The host program is not built yet; starting the SQL console on $DB instead."
echo "Type one Oracle-dialect statement per line; an empty line or Ctrl+D quits."
while IFS= read -r -p "sql> " line && [ -n "$line" ]; do
  "$BUILD/tools/balance-db/balance-db" sql "$DB" "$line" || true
done
