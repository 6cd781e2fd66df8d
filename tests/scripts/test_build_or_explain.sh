#!/usr/bin/env bash
# scripts/lib.sh's build_or_explain: a build whose compiler the system
# killed for lack of memory ends with what happened and how to run with
# fewer jobs; another failure and a success are passed through as they are.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/../../scripts/lib.sh"

fake="$(mktemp -d)"
trap 'rm -rf "$fake"' EXIT
# A cmake that prints $FAKE_OUTPUT and exits with $FAKE_STATUS.
cat > "$fake/cmake" <<'SH'
#!/bin/sh
printf '%s\n' "$FAKE_OUTPUT"
exit "$FAKE_STATUS"
SH
chmod +x "$fake/cmake"
PATH="$fake:$PATH"
failures=0

check() {  # name, status wanted, text wanted on stderr ('' = none), output, cmake's status
  local name="$1" want_status="$2" want_text="$3" status=0
  FAKE_OUTPUT="$4" FAKE_STATUS="$5" build_or_explain build -j 8 >"$fake/out" 2>"$fake/err" || status=$?
  if [ "$status" -ne "$want_status" ]; then
    echo "$name: status $status, wanted $want_status"; failures=$((failures + 1))
  fi
  if [ -n "$want_text" ] && ! grep -qF "$want_text" "$fake/err"; then
    echo "$name: stderr lacks '$want_text':"; cat "$fake/err"; failures=$((failures + 1))
  fi
  if [ -z "$want_text" ] && [ -s "$fake/err" ]; then
    echo "$name: unexpected stderr:"; cat "$fake/err"; failures=$((failures + 1))
  fi
  if ! grep -qF "$4" "$fake/out"; then
    echo "$name: the build's own output is not shown"; failures=$((failures + 1))
  fi
}

killed="c++: fatal error: Killed signal terminated program cc1plus
compilation terminated.
ninja: build stopped: subcommand failed."
check killed 1 "the machine ran out of memory" "$killed" 1
check killed-jobs 1 "VEXO_JOBS=2" "$killed" 1
check exhausted 1 "fewer parallel compile jobs" "cc1plus: out of memory allocating 65536 bytes" 1
check other-error 1 "" "error: 'x' was not declared in this scope" 1
check success 0 "" "[547/547] Linking CXX executable bin/vexo-render" 0
exit $(( failures > 0 ))
