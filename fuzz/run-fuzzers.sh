#!/usr/bin/env bash
# Runs the built fuzz targets one after another and prints what each did.
#   fuzz/run-fuzzers.sh BUILD_DIR SECONDS long|smoke [TARGET...]
# long:  each target grows its corpus in BUILD_DIR/corpus/<target> (seeds included).
# smoke: each target starts from BUILD_DIR/corpus/<target> but writes new inputs to a throwaway
#        folder, and the committed inputs in fuzz/regressions/<target>/ are replayed first.
# Logs go to BUILD_DIR/logs/<target>.log, anything found to BUILD_DIR/findings/<target>/.
# Exits non-zero when any target found something or a regression input fails.
set -u
build=$1
seconds=$2
mode=$3
shift 3
here=$(cd "$(dirname "$0")" && pwd)
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    targets=(opis_record query_reply image_render cine_frames rfid_ini window_placement scanner_commands upload_lines bmp_decode)
fi
nice_level=${FUZZ_NICE:-19}

# Longest input per target: a picture target needs room for a whole raw picture after its header.
max_len() {
    case $1 in
    image_render) echo 131590 ;;
    cine_frames) echo 8204 ;;
    query_reply) echo 8192 ;;
    *) echo 4096 ;;
    esac
}

mkdir -p "$build/logs" "$build/findings"
failed=0
summary=()
for t in "${targets[@]}"; do
    bin="$build/bin/${t}_fuzzer"
    if [ ! -x "$bin" ]; then
        echo "missing $bin"
        failed=1
        continue
    fi
    log="$build/logs/$t.log"
    findings="$build/findings/$t"
    mkdir -p "$findings" "$build/corpus/$t"
    : > "$log"

    regressions="$here/regressions/$t"
    replay="-"
    if [ "$mode" = smoke ] && [ -d "$regressions" ] && [ -n "$(ls -A "$regressions")" ]; then
        if nice -n "$nice_level" "$bin" -runs=1 "$regressions"/* >> "$log" 2>&1; then
            replay="$(ls -A "$regressions" | wc -l) ok"
        else
            replay="FAILED"
            failed=1
        fi
    fi

    scratch=""
    if [ "$mode" = smoke ]; then
        scratch=$(mktemp -d)
        dirs=("$scratch" "$build/corpus/$t")
    else
        dirs=("$build/corpus/$t")
    fi
    before=$(ls "$findings" | wc -l)
    nice -n "$nice_level" "$bin" -max_total_time="$seconds" -max_len="$(max_len "$t")" -timeout=20 \
        -rss_limit_mb=2560 -print_final_stats=1 -artifact_prefix="$findings/" "${dirs[@]}" >> "$log" 2>&1
    rc=$?
    [ -n "$scratch" ] && rm -rf "$scratch"
    after=$(ls "$findings" | wc -l)
    found=$((after - before))
    if [ $rc -ne 0 ] && [ $found -eq 0 ]; then found=1; fi
    [ $found -ne 0 ] && failed=1

    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | tail -1 | grep -o '[0-9]*$')
    rate=$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$log" | tail -1 | grep -o '[0-9]*$')
    last=$(grep -E '^#[0-9]+[[:space:]]+(DONE|pulse|NEW|REDUCE|INITED)' "$log" | tail -1)
    cov=$(echo "$last" | grep -o 'cov: [0-9]*' | grep -o '[0-9]*')
    ft=$(echo "$last" | grep -o 'ft: [0-9]*' | grep -o '[0-9]*')
    corp=$(echo "$last" | grep -o 'corp: [0-9]*' | grep -o '[0-9]*')
    line=$(printf '%-18s %6ss  runs %10s  exec/s %7s  cov %5s  ft %6s  corpus %5s  findings %s  regressions %s' \
        "$t" "$seconds" "${runs:-?}" "${rate:-?}" "${cov:-?}" "${ft:-?}" "${corp:-?}" "$found" "$replay")
    echo "$line"
    summary+=("$line")
done
echo
echo "fuzz ($mode, ${seconds}s a target):"
printf '  %s\n' "${summary[@]}"
if [ $failed -ne 0 ]; then
    echo "FAILED: see $build/logs/ and $build/findings/"
    exit 1
fi
