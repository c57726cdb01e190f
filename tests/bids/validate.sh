#!/usr/bin/env bash
# The report's --bids output is a BIDS dataset that validates on its own: six
# simulated sessions of three participants, two sessions each, labelled by a
# --participants file, and two more labelled by their file names, checked
# by the pinned bids-validator (tests/bids/package.json, installed by
# `make test-deps`): no error, and no warning that something is missing (a
# file of the dataset, a participant's file or session). The one warning
# left is NO_AUTHORS: the authors are the study's to add. Usage: validate.sh RSVP SOURCE_DIR WORK_DIR.
set -euo pipefail
rsvp=$(realpath "${1:?usage: validate.sh RSVP SOURCE_DIR WORK_DIR}")
source_dir=$(realpath "${2:?}")
work=${3:?}
validator=$source_dir/tests/bids/node_modules/.bin/bids-validator
if [ ! -x "$validator" ]; then
  echo "bids-validator is not installed: make test-deps installs it (npm ci in tests/bids)"
  exit 77
fi
rm -rf "$work"
mkdir -p "$work/study"
work=$(realpath "$work")
cd "$work"
"$rsvp" simulate "$source_dir/examples/trials.txt" --observer threshold=90 --sessions 6 \
  --seed 3 --results batch -o batch.csv 2>/dev/null
mv batch/session-00000[1-6].txt study/
# Paths relative to the mapping file, or a file's name alone; "sub-" and
# "ses-" may be written or left out.
printf 'result_file\tparticipant\tsession\n' >participants.tsv
printf '%s\t%s\t%s\n' study/session-000001.txt p01 1 study/session-000002.txt p01 2 \
  study/session-000003.txt sub-p02 ses-1 session-000004.txt p02 2 \
  session-000005.txt p03 1 "$work/study/session-000006.txt" p03 2 >>participants.tsv
"$rsvp" report study -o out --bids --participants participants.tsv >/dev/null
# Without a mapping, the names give the labels: sub-<label>_ses-<label> as BIDS names them.
mkdir named
cp study/session-000001.txt named/sub-p04_ses-1.txt
cp study/session-000002.txt named/sub-p05_ses-1.txt
"$rsvp" report named -o named-out --bids >/dev/null
status=0
for dataset in out/bids named-out/bids; do
  "$validator" --json "$dataset" >"$dataset.json" 2>"$dataset.err" || true
  python3 - "$dataset" "$dataset.json" <<'PY' || status=1
import json, sys
dataset, path = sys.argv[1], sys.argv[2]
issues = json.load(open(path))["issues"]
missing = [w for w in issues["warnings"]
           if "MISSING" in w["key"] or w["key"] == "INCONSISTENT_SUBJECTS"]
for issue in issues["errors"] + missing:
    print(f"{dataset}: {issue['key']}: {issue['reason']}")
print(f"{dataset}: {len(issues['errors'])} errors, warnings: "
      + (", ".join(w["key"] for w in issues["warnings"]) or "none"))
sys.exit(1 if issues["errors"] or missing else 0)
PY
done
# The check itself finds a fault: without its description the dataset fails.
cp -r out/bids broken
rm broken/dataset_description.json
if "$validator" --json broken >broken.json 2>/dev/null ||
  ! grep -q DATASET_DESCRIPTION_JSON_MISSING broken.json; then
  echo "broken: bids-validator did not find the missing dataset_description.json"
  status=1
fi
exit $status
