# Sourced by the scripts that run Wine. Wine maps COM1 to /dev/ttyS0 by itself
# (it re-creates the prefix's dosdevices/com1 at every start), and on these
# machines /dev/ttyS0 is the system console: a port scan under Wine would write
# onto it. So Wine runs only in a mount namespace of its own (unshare -m) in
# which every serial device Wine would map is covered by /dev/null, and that is
# checked before every start of Wine.
#
#   wine_guard_cover        in the script's own namespace: cover the devices
#   wine_guard_check        0 when Wine may start here; otherwise says why
#   wine_run LIMIT CMD...   the guard, then CMD under a hard time limit
#   wine_server_start       the guard, then one persistent wineserver
#
# GL7_OUTER_MOUNT_NS holds the mount namespace the script was started in (the
# machine's own); the covering and Wine are refused there. GL7_WINE and
# GL7_WINESERVER name the programs started for `wine` and the wineserver (the
# guard's own test puts a stand-in there, so that a faulty guard cannot start
# the real Wine).

# Every serial device of the families Wine maps to COM ports.
wine_guard_devices() {
  local d
  for d in /dev/ttyS* /dev/ttyUSB* /dev/ttyACM*; do
    [ -e "$d" ] && echo "$d"
  done
  return 0
}

wine_guard_in_own_namespace() {
  [ -n "${GL7_OUTER_MOUNT_NS:-}" ] && [ "$(readlink /proc/self/ns/mnt)" != "$GL7_OUTER_MOUNT_NS" ]
}

wine_guard_cover() {
  if ! wine_guard_in_own_namespace; then
    echo "wine-guard: not in a mount namespace of its own: nothing is covered" >&2
    return 1
  fi
  local d
  for d in $(wine_guard_devices); do
    mount --bind /dev/null "$d" || return 1
  done
}

wine_guard_check() {
  if ! wine_guard_in_own_namespace; then
    echo "wine-guard: not in a mount namespace of its own (unshare -m)" >&2
    return 1
  fi
  local null d
  null=$(stat -L -c '%t:%T' /dev/null)
  for d in $(wine_guard_devices); do
    if [ "$(stat -L -c '%t:%T' "$d")" != "$null" ]; then
      echo "wine-guard: $d is not covered by /dev/null" >&2
      return 1
    fi
  done
}

# Exit status 97 when the guard refuses; otherwise that of CMD (124 when it
# ran out of time).
wine_run() {
  local limit=$1
  shift
  wine_guard_check || { echo "wine-guard: refusing to start Wine" >&2; return 97; }
  local program=$1
  shift
  if [ "$program" = wine ]; then program=${GL7_WINE:-wine}; fi
  timeout -k 5 "$limit" "$program" "$@"
}

# The wineserver starts in a session of its own, so that no signal meant for a
# test's processes reaches it; it ends itself 120 s after its last client.
wine_server_start() {
  local log=$1
  wine_guard_check || { echo "wine-guard: refusing to start Wine" >&2; return 97; }
  setsid timeout -k 5 30 "${GL7_WINESERVER:-wineserver}" -p120 >"$log" 2>&1
}
