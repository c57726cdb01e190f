#!/usr/bin/env bash
# The web build's run under Node against the native program's, on the same
# trial list, keys and time of day: the result file byte for byte, the
# session record but for what tells the two apart (the paths, the host, the
# times, the build's version), the timing log of the virtual clock, and the
# snapshots pixel for pixel. Lists: the example list with its key script, free-running and
# frame-locked, then lists made by make-list from many seeds, each answered by
# its key script at a time of day of its own, and by simulated participants
# of several thresholds, whose wrong answers move the staircases.
#
# Usage: node_headless_test.sh SOURCE_DIR RSVP
SOURCE_DIR=$1
RSVP=$2
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"
need_web_build

# The record less the keys that name the run's own files, host and times.
record_facts() {
  node -e '
    const r = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
    for (const k of ["program", "command_line", "options", "result_file", "host", "started_utc", "ended_utc"]) delete r[k];
    r.trial_list.path = require("path").basename(r.trial_list.path);
    console.log(JSON.stringify(r));' "$1"
}

# Runs both programs with the options given; compares what they wrote.
compare_runs() {
  local name=$1 native="$work/$1/native" wasm="$work/$1/web"
  shift
  mkdir -p "$native" "$wasm"
  local status_native=0 status_web=0
  "$RSVP" --headless --quiet "$@" --timing-log "$native/timing.csv" "$native/results.txt" \
    >"$native/out" 2>"$native/err" || status_native=$?
  node "$web/rsvp-headless.js" --quiet "$@" --timing-log "$wasm/timing.csv" "$wasm/results.txt" \
    >"$wasm/out" 2>"$wasm/err" || status_web=$?
  [ "$status_native" -eq "$status_web" ] ||
    fail "$name: exit status $status_web under Node, $status_native natively"
  [ -s "$native/results.txt" ] || fail "$name: the native run wrote no result line"
  cmp "$native/results.txt" "$wasm/results.txt" || fail "$name: the result files differ"
  cmp "$native/timing.csv" "$wasm/timing.csv" || fail "$name: the timing logs differ"
  [ "$(record_facts "$native/results.txt.session.json")" = \
    "$(record_facts "$wasm/results.txt.session.json")" ] || fail "$name: the session records differ"
}

mkdir -p "$work/shots-native" "$work/shots-web"
compare_runs example --keys "$examples/answers.keys" --time-of-day 86400 \
  "$examples/trials.txt"
"$RSVP" --headless --quiet --keys "$examples/answers.keys" --time-of-day 86400 \
  --snapshots "$work/shots-native" "$examples/trials.txt" "$work/snap-native.txt"
node "$web/rsvp-headless.js" --quiet --keys "$examples/answers.keys" --time-of-day 86400 \
  --snapshots "$work/shots-web" "$examples/trials.txt" "$work/snap-web.txt"
node "$SOURCE_DIR/tests/web/same_snapshots.js" "$work/shots-native" "$work/shots-web" ||
  fail "the snapshots of the example run differ"
compare_runs example-frame-locked --frame-locked --refresh 75 --keys "$examples/answers.keys" \
  --time-of-day 86400 "$examples/trials.txt"

runs=0
for seed in $(seq 2 51); do
  list="$work/list-$seed.txt" keys="$work/list-$seed.keys" time_of_day=$((seed * 1777))
  "$RSVP" make-list --seed "$seed" -o "$list" --answers "$keys" --time-of-day "$time_of_day" \
    2>/dev/null
  compare_runs "seed-$seed" --keys "$keys" --time-of-day "$time_of_day" "$list"
  runs=$((runs + 1))
  if [ $((seed % 5)) -eq 0 ]; then
    compare_runs "observer-$seed" --observer "threshold=$((seed + 30)),seed=$seed" \
      --time-of-day "$time_of_day" "$list"
    runs=$((runs + 1))
  fi
done
# A key script that ends early ends both runs alike.
head -c 200 "$examples/answers.keys" >"$work/short.keys"
compare_runs short-keys --keys "$work/short.keys" --time-of-day 86400 "$examples/trials.txt"
echo "PASS: the example run and $runs generated runs alike under Node and natively"
