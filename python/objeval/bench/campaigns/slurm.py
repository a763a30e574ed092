"""A Slurm job array that runs a campaign in shards.

The script it writes is submitted with `sbatch FILE`. Task I of the array
runs shard I of K into its own store (a task that is requeued continues its
store, as the run command does after any interruption). The first task, when
it first starts, queues one more job that waits for the whole array to end
well (--dependency=afterok) and merges the shards' stores into one.

Every path and the command are written as shell words quoted for the shell;
the names that go into #SBATCH lines keep only letters, digits and -_.
"""

import os
import re
import shlex

from .shards import shard_store


def _job_name(text):
    return re.sub(r"[^A-Za-z0-9_.-]", "_", text)[:60] or "campaign"


def script(campaign_path, campaign_name, shards, merged, command_words):
    """The batch script's text. Paths are used as given (make them absolute
    first); every one is quoted for the shell."""
    stem = os.path.splitext(merged)[0]
    bench = " ".join(shlex.quote(word) for word in command_words)
    stores = [shlex.quote(shard_store(stem, i, shards)) for i in range(1, shards + 1)]
    merge_line = "%s merge %s %s" % (bench, shlex.quote(merged), " ".join(stores))
    name = _job_name(campaign_name)
    return """#!/bin/bash
# A Slurm job array for the campaign %(name)s: %(shards)d shards, one per task,
# then one job that merges their stores. Submit it with
#   sbatch THIS_FILE
# (written by objeval-bench slurm; the nodes need objeval-bench and the paths
# below). A task that is requeued continues its shard's store.
#SBATCH --job-name=objeval-%(name)s
#SBATCH --array=1-%(shards)d
#SBATCH --ntasks=1
set -euo pipefail

campaign=%(campaign)s
stores=%(stem)s
shards=%(shards)d
task=$((SLURM_ARRAY_TASK_ID))

# The first task queues the merge once, on its first start: the merge job
# runs when every task of the array has ended well.
if [ "$task" -eq 1 ] && [ "${SLURM_RESTART_COUNT:-0}" -eq 0 ]; then
  sbatch --job-name=objeval-%(name)s-merge --dependency=afterok:"$SLURM_ARRAY_JOB_ID" --kill-on-invalid-dep=yes \\
    --ntasks=1 --wrap=%(merge)s ||
    echo "objeval-bench: the merge job could not be queued; merge by hand (the last line of this script)" >&2
fi

# The task's output gets a line per run as it ends, then the shard's summary.
%(bench)s run "$campaign" --shard "$task/$shards" --db "$stores.shard-$task-of-$shards.db"

# The merge, by hand where jobs may not submit jobs (after every task ended well):
#   %(merge_line)s
""" % {"name": name, "shards": shards, "campaign": shlex.quote(campaign_path), "stem": shlex.quote(stem),
       "merge": shlex.quote(merge_line), "bench": bench, "merge_line": merge_line.replace("\n", "\n#   ")}
