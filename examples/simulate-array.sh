#!/bin/bash
#SBATCH --job-name=rsvp-simulate
#SBATCH --array=1-20
#SBATCH --cpus-per-task=8
#SBATCH --time=00:10:00
# One part of a batch of simulated sessions per task of a Slurm job array:
# task I of K writes part-00I.csv, and `cat part-*.csv > all.csv` (once all
# have ended) is the whole batch. RSVP, TRIALS and SESSIONS may be set in the
# environment that sbatch passes on.
set -euo pipefail
rsvp=${RSVP:-build/rsvp}
part=$(printf '%03d' "$SLURM_ARRAY_TASK_ID")
"$rsvp" simulate "${TRIALS:-examples/trials.txt}" --observer threshold=90 \
  --sessions "${SESSIONS:-100000}" --seed 7 \
  --shard "$SLURM_ARRAY_TASK_ID/$SLURM_ARRAY_TASK_COUNT" --jobs "$SLURM_CPUS_PER_TASK" \
  -o "part-$part.csv"
