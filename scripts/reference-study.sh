#!/usr/bin/env bash
# Runs one edition of the reference study whole, then publishes its store:
# an opt-in run of hours to days, never part of the tests.
#
#   scripts/reference-study.sh EDITION [--db FILE] [RUN OPTIONS...]
#   scripts/reference-study.sh budget-1000 --jobs 15
#   scripts/reference-study.sh budget-1000 --dask tcp://HOST:8786
#   scripts/reference-study.sh budget-1000 --slurm 8 --command /shared/venv/bin/objeval-bench
#
# EDITION names a campaign of reference/ (reference/EDITION.toml). The store
# is build/reference/EDITION.db unless --db says otherwise; `run` continues
# it after an interruption, so the same command resumes a killed study. The
# published result goes beside the store (EDITION.published.jsonl.xz), to
# be compared with, or put in place of, the one in reference/. Every other
# option goes to `objeval-bench run` (--jobs K, --dask ADDRESS). With
# --slurm K the script only writes the Slurm batch script of K shards
# (beside the store, EDITION.sbatch) for `sbatch`, the other options going
# to `objeval-bench slurm` (--command); the array's merge makes the store,
# which --publish-only then publishes.
# OBJEVAL_BENCH names the workbench (default: build/bin/objeval-bench, then
# objeval-bench on PATH). reference/budget-1000.md says what the study at
# 1000 x (N + 1) takes: cores, hours, memory and disk.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() { sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2; exit 2; }
[ $# -ge 1 ] || usage
edition="$1"; shift
case "$edition" in
  ''|*/*|.*|-*) echo "reference-study: EDITION is a campaign's name in reference/, such as budget-1000" >&2; exit 2 ;;
esac
campaign="reference/$edition.toml"
[ -f "$campaign" ] || { echo "reference-study: no $campaign" >&2; exit 2; }

bench="${OBJEVAL_BENCH:-}"
if [ -z "$bench" ]; then
  if [ -x build/bin/objeval-bench ]; then bench=build/bin/objeval-bench
  else bench="$(command -v objeval-bench)" || { echo "reference-study: build first (README) or put objeval-bench on PATH" >&2; exit 2; }
  fi
fi

db="build/reference/$edition.db"
slurm=""
publish_only=0
run_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --db) db="$2"; shift 2 ;;
    --slurm) slurm="$2"; shift 2 ;;
    --publish-only) publish_only=1; shift ;;
    -h|--help) usage ;;
    *) run_args+=("$1"); shift ;;
  esac
done
mkdir -p "$(dirname "$db")"
published="${db%.db}.published.jsonl.xz"

if [ -n "$slurm" ]; then
  "$bench" slurm "$campaign" --shards "$slurm" --db "$db" --out "${db%.db}.sbatch" ${run_args[@]+"${run_args[@]}"}
  echo "reference-study: submit with: sbatch ${db%.db}.sbatch; then: $0 $edition --db $db --publish-only"
  exit 0
fi
if [ "$publish_only" = 0 ]; then
  echo "reference-study: $campaign into $db ($(date -u '+%Y-%m-%d %H:%M UTC'))"
  "$bench" run "$campaign" --db "$db" ${run_args[@]+"${run_args[@]}"}   # ends with the store's status
else
  "$bench" status "$db"
fi
"$bench" publish "$db" --out "$published"
echo "reference-study: published $published ($(stat -c %s "$published") bytes)"
