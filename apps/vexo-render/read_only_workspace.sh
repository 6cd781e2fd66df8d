#!/bin/sh
# vexo-render WORKSPACE --out DIR where WORKSPACE cannot be written (a
# read-only bind mount of it over itself, in a mount namespace of this
# test alone; without root, a folder without write permission): the
# figures are drawn, the run exits 0, the workspace is left as it was, and
# the run says once that no snapshot was kept. Skipped (status 77) as root
# where mount namespaces or bind mounts are not permitted (permission bits
# do not stop root).
# Usage: read_only_workspace.sh PROGRAM WORKSPACE SCRATCH
program=$1
workspace=$2
scratch=$3
rm -rf "$scratch"
mkdir -p "$scratch" || exit 1
cp -R "$workspace" "$scratch/ws" || exit 1
# Without the snapshots a run over the example itself leaves beside it: a
# build of the workspace as checked in would keep one.
find "$scratch/ws" -maxdepth 1 -type f \( -name 'specificationsEnhanced_[0-9]*.xml' -o -name 'loomwright_[0-9]*.xml' \) -delete
before=$(find "$scratch/ws" -printf "%p %s %T@\n" | sort)
if [ "$(id -u)" -eq 0 ]; then
    unshare -m --propagation private sh -c \
        'mount --bind -o ro "$1/ws" "$1/ws" && ! touch "$1/ws/.probe" 2>/dev/null' sh "$scratch" 2>/dev/null || {
        echo "read-only bind mounts are not permitted here"
        exit 77
    }
    unshare -m --propagation private sh -c \
        'mount --bind -o ro "$1/ws" "$1/ws" && exec "$2" "$1/ws" --out "$1/out"' sh "$scratch" "$program" \
        >"$scratch/stdout" 2>"$scratch/stderr"
    status=$?
else
    chmod -R a-w "$scratch/ws"
    "$program" "$scratch/ws" --out "$scratch/out" >"$scratch/stdout" 2>"$scratch/stderr"
    status=$?
    chmod -R u+w "$scratch/ws"
fi
cat "$scratch/stdout" "$scratch/stderr"
if [ "$status" -ne 0 ]; then
    echo "FAIL: the run over the read-only workspace exited $status"
    exit 1
fi
if [ ! -s "$scratch/out/figure.html" ]; then
    echo "FAIL: no figure.html was written"
    exit 1
fi
told=$(grep -c "no snapshot of the specification was kept" "$scratch/stderr")
if [ "$told" -ne 1 ]; then
    echo "FAIL: standard error says $told times that no snapshot was kept, not once"
    exit 1
fi
if ! grep -q "no snapshot of the specification was kept" "$scratch/out/journal.json"; then
    echo "FAIL: the journal does not say that no snapshot was kept"
    exit 1
fi
after=$(find "$scratch/ws" -printf "%p %s %T@\n" | sort)
if [ "$before" != "$after" ]; then
    echo "FAIL: the workspace changed:"
    echo "$after"
    exit 1
fi
echo "drawn, nothing written into the workspace"
