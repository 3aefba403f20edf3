# shellcheck shell=bash
# A private CUPS scheduler for the benchmarks that print: its own folder, its own socket, no
# effect on the machine's printers. Sourced; needs root (cupsd runs its filters as lp).
#   start_private_cupsd FOLDER FILE_DEVICE [more cupsd.conf lines]
# FILE_DEVICE (Yes or No) allows file: queues. Sets cupsd to the scheduler's process id (the
# caller stops it) and exports CUPS_SERVER; returns 0 once the scheduler answers, 1 if it has
# not within 30 s.
start_private_cupsd() {
  local c=$1 file_device=$2 more=${3:-}
  mkdir -p "$c"/{conf,spool,tmp,cache,state,log}
  # lp must reach the spool through the parent folder too.
  chmod 755 "$(dirname "$c")" "$c"
  chmod 1777 "$c/tmp"
  cat >"$c/conf/cupsd.conf" <<CONF
Listen $c/cups.sock
LogLevel warn
$more
Browsing Off
DefaultAuthType None
WebInterface No
<Location />
  Order allow,deny
  Allow all
</Location>
<Location /admin>
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
  cat >"$c/conf/cups-files.conf" <<CONF
ServerRoot $c/conf
RequestRoot $c/spool
TempDir $c/tmp
CacheDir $c/cache
StateDir $c/state
ErrorLog $c/log/error_log
AccessLog $c/log/access_log
PageLog $c/log/page_log
User lp
Group lp
SystemGroup root
FileDevice $file_device
CONF
  /usr/sbin/cupsd -f -c "$c/conf/cupsd.conf" -s "$c/conf/cups-files.conf" </dev/null >"$c/log/cupsd.out" 2>&1 &
  # shellcheck disable=SC2034 # the caller stops it
  cupsd=$!
  export CUPS_SERVER=$c/cups.sock
  local _
  for _ in $(seq 1 600); do
    # lpstat -r exits 0 whether or not the scheduler answers: only its words tell.
    [[ $(LC_ALL=C lpstat -r 2>/dev/null) == "scheduler is running" ]] && return 0
    sleep 0.05
  done
  return 1
}
