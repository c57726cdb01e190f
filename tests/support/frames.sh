# shellcheck shell=bash
# The timing log's frame-locked rows, as the window tests and the web tests
# judge them.

# Checks the frame-locked rows of timing log $1 and prints "rows misses".
# Always: no interval is shortened, and one that lasted longer is followed by
# an onset flagged late (or is the delay before the prompt, whose onset ends
# the chain). Fails unless every row after row $2 (0: all) was shown for
# exactly its frames, or, with $3 = misses-allowed, unless they hold.
# The misses are the program's count: every onset flagged late, and every
# chain whose end (the image after its last interval, which has no row) came
# late, seen as a last row shown for more frames than its own, after which
# the next row's onset is not where that row's frames end.
check_frames() {
  awk -F, -v after="$2" -v allowed="${3:-}" '
    NR == 1 { if ($11 != "frames_nominal" || $15 != "late_frames") { print "bad header: " $0; exit 2 } next }
    $11 == "" { next }
    {
      if (rows > 0 && prev_extra > 0 && $13 != prev_onset + prev_shown) misses++
      prev_onset = $13; prev_shown = $12
      rows++
      if ($15 > 0) misses++
      if (rows > 1 && prev_extra > 0 && $15 != prev_extra && prev_phase != "prompt_delay") {
        print "row " rows - 1 ": " prev_extra " frames too many, but the next onset is " $15 " late"; bad = 1
      }
      prev_extra = $12 - $11; prev_phase = $3
      if ($12 < $11) { print "row " rows " (" $3 " " $4 "): shortened to " $12 " of " $11 " frames"; bad = 1 }
      if (rows > after && $12 != $11 && allowed == "") { print "row " rows " (" $3 " " $4 "): " $12 " frames shown of " $11; bad = 1 }
    }
    END { if (prev_extra > 0) misses++; if (bad) exit 1; print rows + 0, misses + 0 }' "$1"
}
