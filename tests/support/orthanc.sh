#!/bin/sh
# A PACS for the tests: Debian's Orthanc on loopback with a configuration of its own (free ports,
# its own storage in FOLDER, no authentication, AE title KELVOPACS, any calling AE title and any
# called AE title accepted), in a session of its own so that stopping it takes everything it
# started.
#
#   orthanc.sh start FOLDER [OWNER_PID]   start it, wait until it serves, print
#                                         "AET DICOM_PORT HTTP_PORT PID" (also kept in FOLDER/node);
#                                         with OWNER_PID, it is stopped when that process is gone
#                                         (a test that crashed leaves no Orthanc behind)
#   orthanc.sh stop FOLDER                stop the one started in FOLDER
#   orthanc.sh run COMMAND [ARGS...]      start one in a temporary folder, run COMMAND with
#                                         KELVO_TEST_PACS=AET@127.0.0.1:DICOM_PORT and
#                                         KELVO_TEST_PACS_HTTP=127.0.0.1:HTTP_PORT, stop it,
#                                         exit with COMMAND's status (the Windows build's
#                                         tests, under wine, store to it this way)
set -eu
AET=KELVOPACS

# A port in 20000..32767 (below Linux's ephemeral range) that no socket holds now.
free_port() {
  while :; do
    port=$(( 20000 + $(od -An -N2 -tu2 /dev/urandom | tr -d ' ') % 12768 ))
    hex=$(printf '%04X' "$port")
    if ! awk -v hex=":$hex" 'NR > 1 && substr($2, length($2) - 4) == hex { found = 1 } END { exit !found }' \
        /proc/net/tcp /proc/net/tcp6 2>/dev/null; then
      echo "$port"
      return
    fi
  done
}

write_config() {
  cat > "$1/orthanc.json" <<EOF
{
  "Name": "kelvo-test",
  "StorageDirectory": "$1/storage",
  "IndexDirectory": "$1/storage",
  "StorageCompression": false,
  "Plugins": [],
  "LuaScripts": [],
  "HttpServerEnabled": true,
  "HttpPort": $3,
  "RemoteAccessAllowed": false,
  "AuthenticationEnabled": false,
  "SslEnabled": false,
  "DicomServerEnabled": true,
  "DicomAet": "$AET",
  "DicomPort": $2,
  "DicomCheckCalledAet": false,
  "DicomCheckModalityHost": false,
  "DicomAlwaysAllowEcho": true,
  "DicomAlwaysAllowStore": true,
  "UnknownSopClassAccepted": false,
  "DicomModalities": {},
  "OrthancPeers": {},
  "OverwriteInstances": false,
  "SaveJobs": false,
  "ConcurrentJobs": 1,
  "HttpThreadsCount": 4,
  "StableAge": 1
}
EOF
}

start() {
  folder=$1
  owner=${2:-}
  mkdir -p "$folder/storage"
  command -v Orthanc >/dev/null || PATH=$PATH:/usr/sbin
  command -v Orthanc >/dev/null || { echo "orthanc.sh: Orthanc is not installed (make deps)" >&2; exit 1; }
  for attempt in 1 2 3 4 5; do
    dicom=$(free_port)
    http=$(free_port)
    [ "$dicom" != "$http" ] || continue
    write_config "$folder" "$dicom" "$http"
    : > "$folder/orthanc.log"
    # Not a process group leader here (no job control), so setsid makes Orthanc's pid its
    # session and group id. Its output goes to files: a caller reading ours is not held open.
    setsid Orthanc --logfile="$folder/orthanc.log" "$folder/orthanc.json" </dev/null >"$folder/stdout.log" 2>&1 &
    pid=$!
    echo "$AET $dicom $http $pid" > "$folder/node"
    deadline=$(( $(date +%s) + 120 ))
    while kill -0 "$pid" 2>/dev/null; do
      if grep -q "Orthanc has started" "$folder/orthanc.log" 2>/dev/null &&
          curl -fsS -o /dev/null "http://127.0.0.1:$http/system" 2>/dev/null; then
        if [ -n "$owner" ]; then
          # Once the owner is gone without stopping it (a test that crashed), stops Orthanc and
          # removes its folder; ends by itself once Orthanc is stopped.
          ( while kill -0 "$owner" 2>/dev/null && kill -0 "$pid" 2>/dev/null; do sleep 1; done
            if ! kill -0 "$owner" 2>/dev/null; then stop "$folder"; rm -rf "$folder"; fi
          ) </dev/null >/dev/null 2>&1 &
        fi
        cat "$folder/node"
        return 0
      fi
      if [ "$(date +%s)" -gt "$deadline" ]; then
        echo "orthanc.sh: Orthanc did not start within 120 s; its log:" >&2
        cat "$folder/orthanc.log" "$folder/stdout.log" >&2
        stop "$folder"
        exit 1
      fi
      sleep 0.05
    done
    # It ended before serving: most likely a port taken between the look and the bind.
    wait "$pid" 2>/dev/null || true
  done
  echo "orthanc.sh: Orthanc did not start; its last log:" >&2
  cat "$folder/orthanc.log" "$folder/stdout.log" >&2
  exit 1
}

stop() {
  folder=$1
  [ -f "$folder/node" ] || return 0
  pid=$(cut -d' ' -f4 "$folder/node")
  kill -TERM "-$pid" 2>/dev/null || return 0
  # Orthanc closes its database on TERM; KILL whatever is left after 20 s.
  deadline=$(( $(date +%s) + 20 ))
  while kill -0 "-$pid" 2>/dev/null; do
    if [ "$(date +%s)" -gt "$deadline" ]; then
      kill -KILL "-$pid" 2>/dev/null || true
      break
    fi
    sleep 0.05
  done
  rm -f "$folder/node"
}

case ${1:-} in
  start)
    [ $# -ge 2 ] || { echo "usage: $0 start FOLDER [OWNER_PID]" >&2; exit 2; }
    start "$2" "${3:-}"
    ;;
  stop)
    [ $# -eq 2 ] || { echo "usage: $0 stop FOLDER" >&2; exit 2; }
    stop "$2"
    ;;
  run)
    shift
    [ $# -ge 1 ] || { echo "usage: $0 run COMMAND [ARGS...]" >&2; exit 2; }
    folder=$(mktemp -d "${TMPDIR:-/tmp}/kelvo-orthanc.XXXXXX")
    trap 'stop "$folder"; rm -rf "$folder"' EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
    node=$(start "$folder" $$) || exit 1
    read -r aet dicom http _ <<EOF
$node
EOF
    status=0
    KELVO_TEST_PACS="$aet@127.0.0.1:$dicom" KELVO_TEST_PACS_HTTP="127.0.0.1:$http" "$@" || status=$?
    exit "$status"
    ;;
  *)
    echo "usage: $0 start FOLDER [OWNER_PID] | stop FOLDER | run COMMAND [ARGS...]" >&2
    exit 2
    ;;
esac
