#!/usr/bin/env bash
# Builds the Debian packages from this build (cpack) and checks them with the package tools:
# every file that must be there with its mode, nothing from the build or the tests, the control
# fields and maintainer scripts; then the programs run from the unpacked tree (their private
# libraries found through RUNPATH, never the build folder) and the service unit passes
# systemd-analyze verify in a throw-away root.
#   test_packages.sh CPACK BUILD_DIR
set -uo pipefail
CPACK="$1"
BUILD="$2"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

(cd "$BUILD" && "$CPACK" -G DEB -B "$WORK/out" >"$WORK/cpack.log" 2>&1) || { cat "$WORK/cpack.log"; exit 1; }
deb() { ls "$WORK"/out/"$1"_*.deb 2>/dev/null | head -1; }
for p in balance-common balance-server balance-host; do
  [ -n "$(deb $p)" ] || fail "no package $p"
done
[ "$failures" -eq 0 ] || exit 1

# package  mode  path   (mode as dpkg-deb -c prints it; l = a symbolic link)
while read -r package mode path; do
  [ -z "$package" ] && continue
  line="$(dpkg-deb -c "$(deb "$package")" | awk -v p="./$path" '$6 == p {print}')"
  if [ -z "$line" ]; then
    fail "$package lacks $path"
  elif [ "${line:0:10}" != "$mode" ]; then
    fail "$package: $path has mode ${line:0:10}, not $mode"
  fi
done <<'TABLE'
balance-common -rw-r--r-- usr/lib/balance/libbalance_store.so
balance-common -rw-r--r-- usr/lib/balance/libbalance_core.so
balance-common -rw-r--r-- usr/lib/balance/libbalance_net.so
balance-common -rw-r--r-- usr/lib/balance/libbalance_auth.so
balance-common -rw-r--r-- usr/lib/balance/libbalance_protocol.so
balance-common -rw-r--r-- usr/lib/balance/libbalance_connection.so
balance-server -rwxr-xr-x usr/bin/balance-server
balance-server -rwxr-xr-x usr/bin/balance-db
balance-server -rw-r--r-- lib/systemd/system/balance-server.service
balance-server -rw-r----- etc/balance/server.ini
balance-server -rw------- etc/balance/server.env
balance-server -rw-r--r-- usr/share/doc/balance-server/server.md
balance-server -rw-r--r-- usr/share/doc/balance-server/operations.md
balance-host -rwxr-xr-x usr/lib/balance/balance-host
balance-host lrwxrwxrwx usr/bin/balance-host
balance-host -rw-r--r-- usr/lib/balance/libBalance.so
balance-host -rw-r--r-- usr/lib/balance/libbalance_widgets.so
balance-host -rw-r--r-- usr/lib/balance/libbalance_framework.so
balance-host -rw-r--r-- usr/lib/balance/libbalance_accounts.so
balance-host -rw-r--r-- usr/share/applications/balance-host.desktop
balance-host -rw-r--r-- usr/share/icons/hicolor/scalable/apps/balance-host.svg
TABLE

# Nothing else: no headers, static archives, tests, benchmarks, gallery, build paths; every file
# belongs to one package only; everything owned by root.
# Every package made, the sandbox's too once sandbox/ builds programs.
packages="$(cd "$WORK/out" && ls *.deb | sed 's/_.*//')"
for p in $packages; do
  dpkg-deb -c "$(deb $p)" >"$WORK/$p.list"
  grep -E '\.(h|a|cmake)$|/include/|test_|bench|gallery' "$WORK/$p.list" && fail "$p holds build or test files"
  awk '$2 != "root/root" {print}' "$WORK/$p.list" | grep . && fail "$p holds files not owned by root"
  awk '$1 !~ /^d/ {print $6}' "$WORK/$p.list" >>"$WORK/all-files"
done
sort "$WORK/all-files" | uniq -d | grep . && fail "files in more than one package"

field() { dpkg-deb -f "$(deb "$1")" "$2"; }
field balance-server Depends | grep -q 'balance-common' || fail "balance-server does not depend on balance-common"
field balance-server Depends | grep -q 'adduser' || fail "balance-server does not depend on adduser"
field balance-host Depends | grep -q 'balance-common' || fail "balance-host does not depend on balance-common"
field balance-host Depends | grep -q 'fonts-noto-cjk' || fail "balance-host does not bring the CJK fonts"
field balance-host Depends | grep -q 'libqt6widgets6' || fail "balance-host lacks its Qt dependencies"
field balance-common Depends | grep -q 'libsqlite3-0' || fail "balance-common lacks libsqlite3-0"

mkdir -p "$WORK/control"
dpkg-deb -e "$(deb balance-server)" "$WORK/control"
diff <(sort "$WORK/control/conffiles") <(printf '/etc/balance/server.env\n/etc/balance/server.ini\n') >/dev/null \
  || fail "balance-server conffiles: $(cat "$WORK/control/conffiles")"
for script in postinst prerm postrm; do
  [ -x "$WORK/control/$script" ] || fail "balance-server has no executable $script"
  sh -n "$WORK/control/$script" || fail "balance-server $script does not parse"
done
grep -q 'adduser --system' "$WORK/control/postinst" || fail "postinst makes no system user"
grep -q 'install -d -o balance -g balance -m 0700 /var/lib/balance' "$WORK/control/postinst" \
  || fail "postinst does not make the database folder the server's alone"

# Unpacked together, the programs find their libraries in the tree and run.
ROOT="$WORK/root"
mkdir -p "$ROOT"
for p in $packages; do dpkg-deb -x "$(deb $p)" "$ROOT"; done
for p in $packages; do
  [ "$p" = balance-common ] || field "$p" Depends | grep -q 'balance-common' || fail "$p does not depend on balance-common"
done
for f in "$ROOT"/usr/bin/* "$ROOT"/usr/lib/balance/*; do
  [ -L "$f" ] && continue  # ldd takes $ORIGIN from the link; the loader from the program
  file "$f" | grep -q ELF || continue
  out="$(ldd "$f" 2>&1)"
  echo "$out" | grep -q 'not found' && fail "$f: $(echo "$out" | grep 'not found')"
  echo "$out" | grep -q "$BUILD" && fail "$f loads libraries from the build folder"
  echo "$out" | grep 'libbalance' | grep -qv "$ROOT" && fail "$f loads balance libraries from outside the package"
done
[ "$(readlink -f "$ROOT/usr/bin/balance-host")" = "$ROOT/usr/lib/balance/balance-host" ] \
  || fail "/usr/bin/balance-host does not lead to the program beside libBalance.so"
QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$WORK" "$ROOT/usr/bin/balance-host" --help >/dev/null 2>&1 \
  || fail "the packaged balance-host does not start through /usr/bin"
"$ROOT/usr/bin/balance-db" init "$WORK/packaged.db" >/dev/null || fail "the packaged balance-db cannot init"
"$ROOT/usr/bin/balance-db" verify "$WORK/packaged.db" >/dev/null || fail "the packaged balance-db cannot verify"
grep -q '^Exec=balance-host$' "$ROOT/usr/share/applications/balance-host.desktop" || fail "desktop entry Exec"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$ROOT/usr/share/applications/balance-host.desktop" || fail "desktop entry invalid"
fi

# The unit, in a root that holds the system's own units and the packaged programs.
mkdir -p "$ROOT/usr/lib/systemd/system"
cp -an /usr/lib/systemd/system/. "$ROOT/usr/lib/systemd/system/" 2>/dev/null
mkdir -p "$ROOT/etc/systemd/system"
cp "$ROOT/lib/systemd/system/balance-server.service" "$ROOT/etc/systemd/system/" 2>/dev/null \
  || cp "$ROOT/usr/lib/systemd/system/balance-server.service" "$ROOT/etc/systemd/system/"
verify="$(systemd-analyze verify --root="$ROOT" balance-server.service 2>&1)"
rc=$?
[ $rc -eq 0 ] || fail "systemd-analyze verify: status $rc"
[ -z "$verify" ] || fail "systemd-analyze verify: $verify"
unit="$ROOT/etc/systemd/system/balance-server.service"
for setting in 'User=balance' 'StateDirectoryMode=0700' 'EnvironmentFile=/etc/balance/server.env' \
               'Restart=on-failure' 'KillSignal=SIGTERM' 'UMask=0077'; do
  grep -qx "$setting" "$unit" || fail "unit lacks $setting"
done

if [ "$failures" -ne 0 ]; then
  echo "$failures problems"
  exit 1
fi
echo "packages ok: $(cd "$WORK/out" && ls *.deb | tr '\n' ' ')"
