#!/usr/bin/env bash
# Lays out the C++ sources as .clang-format says; with --check, lists the files that differ and
# fails instead of changing them.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = "--check" ]; then
  # clang-format names each file and line that differs
  if ! printf '%s\0' "${files[@]}" | xargs -0 -P "$(nproc)" -n 20 clang-format --dry-run --Werror 2>/tmp/format-check.$$; then
    grep -o '^[^:]*\.\(cpp\|h\):' /tmp/format-check.$$ | sort -u | sed 's/:$//; s/^/  /' >&2 || true
    rm -f /tmp/format-check.$$
    echo "not laid out as .clang-format says (run scripts/format.sh)" >&2
    exit 1
  fi
  rm -f /tmp/format-check.$$
  echo "format: ${#files[@]} files as .clang-format says"
else
  printf '%s\0' "${files[@]}" | xargs -0 -P "$(nproc)" -n 20 clang-format -i
fi
