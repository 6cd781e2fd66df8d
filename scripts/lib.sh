# Helpers shared by the scripts; source it, do not run it.

# The number of parallel jobs for work that needs about $1 MB per job:
# min(cores, MemAvailable / $1), at least 1; all cores when /proc/meminfo
# has no MemAvailable. VEXO_JOBS, when set to a positive number, caps it
# (a machine shared with other work).
job_count() {
  local job_mb="$1" cores available_kb
  cores="$(nproc)"
  if [[ "${VEXO_JOBS:-}" =~ ^[1-9][0-9]*$ ]]; then
    if [ "$VEXO_JOBS" -lt "$cores" ]; then cores="$VEXO_JOBS"; fi
  elif [ -n "${VEXO_JOBS:-}" ]; then
    echo "warning: VEXO_JOBS must be a positive whole number, got '$VEXO_JOBS': ignored" >&2
  fi
  available_kb="$(awk '$1 == "MemAvailable:" { print $2 }' /proc/meminfo 2>/dev/null || true)"
  if [ -z "$available_kb" ]; then
    echo "$cores"
    return
  fi
  local by_memory=$(( available_kb / (job_mb * 1024) ))
  local n=$(( by_memory < cores ? by_memory : cores ))
  echo $(( n < 1 ? 1 : n ))
}

# cmake --build "$@", its output shown as it comes. When it fails because a
# compiler was killed (the kernel's out-of-memory killer ends cc1plus with
# SIGKILL, and ninja says "Killed signal terminated program"), says so and
# how to run with fewer parallel jobs; the status is cmake's.
build_or_explain() {
  local log status=0
  log="$(mktemp)"
  cmake --build "$@" 2>&1 | tee "$log" || status=${PIPESTATUS[0]}
  if [ "$status" -ne 0 ] &&
     grep -Eq 'Killed signal terminated program|virtual memory exhausted|out of memory allocating|cannot allocate memory' "$log"; then
    echo "error: the machine ran out of memory during the build: the system stopped a compiler (cc1plus)." >&2
    echo "Run again with fewer parallel compile jobs, for example: VEXO_JOBS=2 $0 (each job needs about 0.5 GB, 1 GB with --sanitize)." >&2
  fi
  rm -f "$log"
  return "$status"
}
