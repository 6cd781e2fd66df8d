#!/bin/sh
# vexo-render WORKSPACE --out DIR where DIR is the workspace's data folder
# reached through a bind mount (a second path to the same folder, made in
# a mount namespace of this test alone): the run is refused, and nothing
# is written among the data. Skipped (status 77) where mount namespaces or
# bind mounts are not permitted.
# Usage: bind_mount_out.sh PROGRAM WORKSPACE SCRATCH
program=$1
workspace=$2
scratch=$3
rm -rf "$scratch"
mkdir -p "$scratch/bound" || exit 1
cp -R "$workspace" "$scratch/ws" || exit 1
before=$(ls -la "$scratch/ws/data")
unshare -m --propagation private sh -c 'mount --bind "$1/ws/data" "$1/bound"' sh "$scratch" 2>/dev/null || {
    echo "bind mounts are not permitted here"
    exit 77
}
unshare -m --propagation private sh -c \
    'mount --bind "$1/ws/data" "$1/bound" && exec "$2" "$1/ws" --out "$1/bound"' sh "$scratch" "$program" \
    >"$scratch/stdout" 2>"$scratch/stderr"
status=$?
cat "$scratch/stdout" "$scratch/stderr"
if [ "$status" -eq 0 ]; then
    echo "FAIL: the run into the bound data folder exited 0"
    exit 1
fi
if ! grep -q "holds files of the workspace" "$scratch/stdout" "$scratch/stderr"; then
    echo "FAIL: the refusal does not say the folder holds files of the workspace"
    exit 1
fi
after=$(ls -la "$scratch/ws/data")
if [ "$before" != "$after" ]; then
    echo "FAIL: the data folder changed:"
    echo "$after"
    exit 1
fi
echo "refused, nothing written"
