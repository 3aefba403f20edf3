# The start-up and the clean-up the private desktop sessions share (tests/wayland/wsession.sh,
# tests/desktops/dsession.sh): the unprivileged user the compositors need, the subreaper that
# gets the session's orphans back, the runtime folder, the session bus, and the stop by pid.
# Sourced, after setting session_name (the script's name in messages).

# Started as root (as CI is): re-runs `script` as `user`, created if missing, with the
# environment that env(1) builds from the words before `--`. Every absolute path among the
# arguments must be readable by that user, who runs the programs under test.
#   session_run_as USER WHAT env-words... -- script args...
session_run_as() {
  local user=$1 what=$2
  shift 2
  local env=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do
    env+=("$1")
    shift
  done
  shift
  local script=$1
  shift
  if ! id "$user" >/dev/null 2>&1; then
    useradd --system --create-home --shell /usr/sbin/nologin "$user" || exit 1
  fi
  local a
  for a in "$@"; do
    if [[ $a == /* ]] && [ -e "$a" ] && ! runuser -u "$user" -- test -r "$a"; then
      echo "$session_name: $a cannot be read by $user, who runs $what: build in a folder others can read" >&2
      exit 1
    fi
  done
  exec runuser -u "$user" -- env "${env[@]}" bash "$script" "$@"
}

# The session's own orphans (Xwayland, services the bus starts) must come back to this script,
# not to the machine's init, which may not reap them: re-runs `script` as their subreaper, once
# (the variable named `marker` holds the subreaper's pid).
#   session_become_subreaper MARKER script args...
session_become_subreaper() {
  local marker=$1
  shift
  [ "${!marker:-}" = $$ ] && return 0
  exec env "$marker=keep" /usr/bin/python3 -c '
import ctypes, os, sys
ctypes.CDLL(None).prctl(36, 1, 0, 0, 0)  # PR_SET_CHILD_SUBREAPER, kept across exec
os.environ[sys.argv[1]] = str(os.getpid())
os.execvp("bash", ["bash"] + sys.argv[2:])
' "$marker" "$@"
}

# A private runtime folder (XDG_RUNTIME_DIR) named after `prefix`, with the command's own
# folder in it: sets runtime and workdir.
session_make_runtime() {
  runtime=$(mktemp -d "/tmp/$1.XXXXXX") || exit 1
  chmod 0700 "$runtime"
  workdir=$runtime/work
  mkdir -p "$workdir"
}

# Every program the session starts itself, stopped in the reverse order.
session_pids=()
# Starts a program in the background, its output in $runtime/LOG.log.
#   session_spawn LOG program args...
session_spawn() {
  local name=$1
  shift
  "$@" >"$runtime/$name.log" 2>&1 &
  session_pids+=("$!")
}

# Stops what the session started, then what came back to it as its subreaper. The orphans
# are not this shell's jobs, so `wait` cannot see them: a helper waits on a pidfd of each,
# which becomes readable when the process ends; their zombies are then this shell's children
# and bash reaps them. Those that outlive a TERM by 10 s get a KILL.
session_stop_all() {
  local i p
  for ((i = ${#session_pids[@]} - 1; i >= 0; i--)); do kill "${session_pids[i]}" 2>/dev/null; done
  for p in "${session_pids[@]}"; do wait "$p" 2>/dev/null; done
  /usr/bin/python3 - "$$" <<'PY'
import os, select, signal, sys

parent = sys.argv[1]
me = os.getpid()

def orphans():
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit() or int(name) == me:
            continue
        try:
            with open(f"/proc/{name}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        # fields[0] is the state, fields[1] the parent's pid.
        if fields[1] == parent and fields[0] not in ("Z", "X"):
            found.append(int(name))
    return found

# An orphan's own children come back in turn as it dies: until none is left.
for _ in range(20):
    pids = orphans()
    if not pids:
        break
    fds = {}
    for pid in pids:
        try:
            fds[os.pidfd_open(pid)] = pid
        except ProcessLookupError:
            continue
    for sig in (signal.SIGTERM, signal.SIGKILL):
        for fd, pid in fds.items():
            try:
                signal.pidfd_send_signal(fd, sig)
            except ProcessLookupError:
                pass
        pending = set(fds)
        while pending:
            ready, _, _ = select.select(list(pending), [], [], 10)
            if not ready:
                break
            pending -= set(ready)
        if not pending:
            break
    for fd in fds:
        os.close(fd)
PY
}

session_log() { echo "$session_name: $*" >&2; }
# Says why the session cannot start, with the end of each log, and ends the script.
session_fail() {
  session_log "$*"
  local f
  for f in "$runtime"/*.log; do [ -f "$f" ] && { echo "--- $f" >&2; tail -n 30 "$f" >&2; }; done
  exit 1
}

# Retries a condition every 50 ms, `tries` times at most; only for what gives no event.
#   wait_for TRIES condition...
wait_for() {
  local tries=$1
  shift
  for _ in $(seq 1 "$tries"); do "$@" && return 0; sleep 0.05; done
  return 1
}

# Waits for a name to be owned on the session bus, `seconds` at most.
wait_for_name() {
  gdbus wait --session --timeout "$2" "$1" >/dev/null 2>&1
}

# The name of the Wayland socket in the runtime folder.
socket_name() {
  local s
  for s in "$runtime"/wayland-*; do [ -S "$s" ] && { basename "$s"; return 0; }; done
  return 1
}

# Starts a dbus-daemon with `args` (its output in $runtime/LOG.log) and puts in the variable
# named VAR the address it prints once it listens.
#   session_start_daemon LOG VAR args...
session_start_daemon() {
  local name=$1 var=$2
  shift 2
  mkfifo "$runtime/$name-address" || session_fail "cannot make the pipe of $name"
  dbus-daemon --nofork --print-address=3 "$@" 3>"$runtime/$name-address" >"$runtime/$name.log" 2>&1 &
  session_pids+=("$!")
  local address=
  # The daemon opens the pipe's other end before anything else: this opening does not hang,
  # and the read ends at its line or at its exit.
  read -r -t 60 address <"$runtime/$name-address"
  [ -n "$address" ] || session_fail "the $name daemon did not start"
  printf -v "$var" '%s' "$address"
}

# The session's private bus.
session_start_bus() {
  session_start_daemon dbus DBUS_SESSION_BUS_ADDRESS --session
  export DBUS_SESSION_BUS_ADDRESS
}
