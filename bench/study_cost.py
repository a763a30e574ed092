"""What a campaign would cost at a larger budget, from a study run at a
smaller one and a share of runs measured at several budgets.

    /usr/bin/python3 bench/study_cost.py --target CAMPAIGN.toml --write-share DIR
    /usr/bin/python3 bench/study_cost.py --base BASE.db --target CAMPAIGN.toml \\
        --share SHARE.db [SHARE.db ...] [--cores 2,15] [--cluster 4x15] [--shards K ...]

BASE is a store of the study at its own budget (the second edition's, at
100 x (N + 1)); --base-log LOG reads the lines `run` printed instead, for a
store still being written (its seconds have two decimals, and it has no
improvements, so the store's size is then had roughly from the share's
runs). Each SHARE store holds
runs of some (solver, model) cells at one budget each, made under the same
conditions, so that the ratio of a cell's seconds from one budget to another
is measured in one setting. CAMPAIGN is the larger study: its budget,
repetitions, problems and solvers (with their max_n) say which runs it
plans.

The fit, per solver: for every share cell measured at two budgets or more,
the exponent b of a run's seconds ~ evaluations^b from its base-budget run
to the target budget: measured where the cell was run at the target budget,
else extrapolated from its largest budget along the slope of its two
largest (the last segment, where a cost that grows with the evaluations
made shows most, so the extrapolation errs high). A cell whose runs all
stop at about the same evaluation, or whose longest run took under a
second, has no growth to give. Across N the
exponent is interpolated linearly in log N between the measured widths
and held at the nearest one beyond them; a solver with no share cell is
scaled linearly (b = 1) and marked so. Every base run's seconds are
multiplied by (its evaluations at the target / at the base)^b.

Evaluations: a base run that stopped before its budget is taken to stop
there again; one that spent it, to spend the share of the target budget
its solver's share runs spent. The store: 4 bytes an evaluation for the
values and half a byte for the digest's checkpoints, plus each
improvement's row (its point's 4 N bytes and the row's overhead as measured
in the share's stores, an overflow page above N of about 240), the
improvements growing with the evaluations as in the solver's share runs.
Wall times: the runs handed out longest first by budget, as `run` does, to
K workers that each take the next run when free.
"""

import argparse
import bisect
import collections
import math
import os
import random
import re
import sqlite3
import statistics
import sys
import tomllib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "python"))


def read_only(path):
    """The store, never written: read through its write-ahead log where a
    writer may be at work (a log beside it), else as a file that does not
    change (SQLite's immutable), so that no -shm file is made beside a
    store of someone else's."""
    path = os.path.abspath(path)
    if os.path.exists(path + "-wal"):
        return sqlite3.connect("file:%s?mode=ro" % path, uri=True)
    return sqlite3.connect("file:%s?mode=ro&immutable=1" % path, uri=True)


def store_budget(db):
    return int(db.execute("SELECT value FROM meta WHERE name = 'budget'").fetchone()[0])


def base_from_store(path):
    """Every run of the base store: (problem, solver, n, seconds, evaluations,
    budget_evaluations, improvements, status)."""
    db = read_only(path)
    counts = dict(db.execute("SELECT run, count(*) FROM improvements GROUP BY run"))
    runs = [dict(problem=p, solver=s, n=n, seconds=sec, evaluations=e, budget=b,
                 improvements=counts.get(k, 0), status=st)
            for k, p, s, n, sec, e, b, st in db.execute(
                "SELECT key, problem, solver, n, seconds, evaluations, budget_evaluations, status FROM runs")]
    return store_budget(db), runs


LOG_LINE = re.compile(r"^\d+/\d+  (\S+) on (\S+) #(\d+): (\d+) evaluations, best \S+, .*, ([0-9.]+) s$")


def base_from_log(path, widths, budget):
    runs = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            m = LOG_LINE.match(line.rstrip("\n"))
            if m:
                solver, problem, _, evaluations, seconds = m.groups()
                n = widths[problem]
                runs.append(dict(problem=problem, solver=solver, n=n, seconds=float(seconds),
                                 evaluations=int(evaluations), budget=budget * (n + 1),
                                 improvements=None, status="done"))
    return budget, runs


def share_cells(paths):
    """(solver, model, n) -> {budget: dict(seconds, evaluations, fraction, improvements, failed)}."""
    cells = collections.defaultdict(dict)
    for path in paths:
        db = read_only(path)
        budget = store_budget(db)
        counts = dict(db.execute("SELECT run, count(*) FROM improvements GROUP BY run"))
        for k, s, m, n, sec, e, b, st in db.execute(
                "SELECT key, solver, model, n, seconds, evaluations, budget_evaluations, status FROM runs"):
            cells[(s, m, n)][budget] = dict(seconds=sec, evaluations=e, fraction=e / b,
                                         improvements=counts.get(k, 0), failed=(st != "done"))
    return cells


def improvement_row_bytes(n):
    """Bytes one improvements row takes in the store, as measured in the
    share's stores (SQLite pages of 4096 bytes). Its payload, the 16-character
    run key, the evaluation, the value and the point's 4 N bytes, is about
    4 N + 35 bytes; while it fits the largest payload a page keeps in
    place (1,002 bytes) a row takes 1.15 times it (the pages' fill and
    the copies of keys in interior pages: 316 bytes at N = 60). Beyond,
    489 bytes stay in place and the rest goes to an overflow page of its
    own, which no other row shares: 4,657 bytes a row at N = 470, a page
    more than its point. At N = 243 (korrin) the payload is at the limit
    by a byte or two, and 40 to 50% of the rows overflowed."""
    payload = 4 * n + 35
    kept = 1.15 * payload
    spilled = 4657.0
    if payload < 995:
        return kept
    if payload > 1010:
        return spilled
    return (kept + spilled) / 2


def cell_growth(budgets, base_budget, target_budget):
    """One share cell: the exponent b of seconds ~ evaluations^b from its
    base-budget run to the target budget, the evaluations it would make
    there as a share of that budget, and how both were had. None where the
    cell has too few runs done, or its runs all stopped at about the same
    evaluation (no growth to measure)."""
    done = {b: c for b, c in budgets.items() if not c["failed"] and c["seconds"] > 0}
    if len(done) < 2:
        return None
    ordered = sorted(done)
    top, below = ordered[-1], ordered[-2]
    e_top, e_below = done[top]["evaluations"], done[below]["evaluations"]
    if e_top < 1.2 * e_below or done[top]["seconds"] < 1.0:
        # No growth to see, or runs so short that the timer and the
        # process's own noise would be the fit.
        return None
    # The last segment's slope: where a cost grows with the evaluations
    # made it shows most there, so the extrapolation errs high.
    slope = math.log(done[top]["seconds"] / done[below]["seconds"]) / math.log(e_top / e_below)
    if base_budget in done:
        low = done[base_budget]
    else:
        # The base budget's run in the share's setting, had between the two
        # budgets that bracket it (log seconds linear in log evaluations),
        # or the smallest budget's where none does.
        below_base = [b for b in ordered if b < base_budget]
        above_base = [b for b in ordered if b > base_budget]
        if below_base and above_base:
            lo, hi = done[below_base[-1]], done[above_base[0]]
            e = lo["evaluations"] * base_budget / below_base[-1]
            w = math.log(e / lo["evaluations"]) / math.log(hi["evaluations"] / lo["evaluations"])
            low = dict(evaluations=e, seconds=math.exp(math.log(lo["seconds"]) + w * math.log(
                hi["seconds"] / lo["seconds"])))
        else:
            low = done[ordered[0]]
    if target_budget in done:
        t_target, e_target = done[target_budget]["seconds"], done[target_budget]["evaluations"]
        fraction = done[target_budget]["fraction"]
        how = "measured at %s" % ", ".join(str(b) for b in ordered)
    else:
        # A run that spent its whole budget is taken to spend the target's
        # too; one that stopped early, to stop where it stopped.
        fraction = 1.0 if done[top]["fraction"] >= 1.0 else done[top]["fraction"] * top / target_budget
        e_target = fraction * target_budget / top * (e_top / done[top]["fraction"])
        t_target = done[top]["seconds"] * (e_target / e_top) ** slope
        how = "measured at %s, extrapolated" % ", ".join(str(b) for b in ordered)
    if e_target < 1.2 * low["evaluations"]:
        return None
    exponent = math.log(t_target / low["seconds"]) / math.log(e_target / low["evaluations"])
    return dict(growth=t_target / low["seconds"], exponent=exponent, fraction=fraction, how=how,
                timed_out=sorted(b for b, c in budgets.items() if c["failed"]))


def interpolate(points, n):
    """points: sorted [(n, value)]; linear in log n, held beyond the ends."""
    ns = [p[0] for p in points]
    if n <= ns[0]:
        return points[0][1]
    if n >= ns[-1]:
        return points[-1][1]
    i = bisect.bisect_left(ns, n)
    if ns[i] == n:
        return points[i][1]
    (n0, v0), (n1, v1) = points[i - 1], points[i]
    w = (math.log(n) - math.log(n0)) / (math.log(n1) - math.log(n0))
    return v0 + w * (v1 - v0)


def schedule(seconds, workers):
    """Wall time of runs handed out in the given order to workers that each
    take the next one when free."""
    import heapq
    free = [0.0] * workers
    heapq.heapify(free)
    for s in seconds:
        heapq.heappush(free, heapq.heappop(free) + s)
    return max(free)


def hours(s):
    return "%.1f h" % (s / 3600) if s >= 3600 else "%.0f min" % (s / 60)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--base", help="the study's store at its own budget")
    ap.add_argument("--base-log", help="the lines `run` printed, for a store still being written")
    ap.add_argument("--base-budget", type=int, default=100, help="with --base-log: its budget")
    ap.add_argument("--target", required=True, help="the campaign to cost")
    ap.add_argument("--share", nargs="+", help="stores of the share, one budget each")
    ap.add_argument("--cores", default="2,15", help="machines of these many cores (comma-separated)")
    ap.add_argument("--cluster", default="4x15", help="Dask clusters of MACHINESxCORES (comma-separated)")
    ap.add_argument("--shards", type=int, nargs="*", default=[], help="Slurm shard counts to try")
    ap.add_argument("--shard-cores", type=int, default=16, help="cores of each Slurm task")
    ap.add_argument("--job-hours", type=float, default=24.0, help="the cluster's time limit for one job")
    ap.add_argument("--rescale-base", action="store_true",
                    help="scale the base's seconds, per solver, to the share's setting (its runs at the base budget)")
    ap.add_argument("--write-share", metavar="DIR",
                    help="write the share's campaign files into DIR (and print the commands that run them), then stop")
    args = ap.parse_args()
    if args.write_share:
        write_share(args.target, args.write_share)
        return

    if not args.share:
        ap.error("give --share STORE... (or --write-share DIR to make the share's campaigns)")
    with open(args.target, "rb") as f:
        target = tomllib.load(f)
    t_budget = int(target["campaign"]["budget"])
    t_reps = int(target["campaign"].get("repetitions", 1))
    problems = [p.get("name", p["model"]) for p in target["problem"]]
    models = {p.get("name", p["model"]): p["model"] for p in target["problem"]}
    solvers = [(s["name"], s.get("max_n")) for s in target["solver"]]

    if args.base:
        b_budget, base = base_from_store(args.base)
    elif args.base_log:
        widths = {p.get("name", p["model"]): objeval_width(p["model"]) for p in target["problem"]}
        b_budget, base = base_from_log(args.base_log, widths, args.base_budget)
    else:
        ap.error("give --base or --base-log")
    cells = share_cells(args.share)

    # Per solver: the exponent at each measured width, the share of the
    # target budget its runs spend, and how the improvements grow with the
    # evaluations made.
    fits = collections.defaultdict(list)
    fractions = collections.defaultdict(list)
    imp_exponents = collections.defaultdict(list)
    all_budgets = sorted({b for c in cells.values() for b in c})
    print("## The share: seconds of one run by budget (x (N + 1))")
    print()
    print("| solver | model | N | " + " | ".join("%d" % b for b in all_budgets)
          + " | exponent (seconds ~ evaluations^b) | spent at %d | how |" % t_budget)
    print("|---|---|--:|" + "--:|" * len(all_budgets) + "--:|--:|---|")
    own = {}  # (solver, model) -> the exponent measured on that very model
    for (solver, model, n), budgets in sorted(cells.items(), key=lambda c: (c[0][0], c[0][2], c[0][1])):
        g = cell_growth(budgets, b_budget, t_budget)
        shown = []
        for b in all_budgets:
            c = budgets.get(b)
            shown.append("" if c is None else (">%.0f (timeout)" % c["seconds"] if c["failed"]
                                               else "%.2f" % c["seconds"]))
        done = sorted((c["evaluations"], c["improvements"]) for c in budgets.values() if not c["failed"])
        if len(done) >= 2 and done[-1][0] > 1.2 * done[0][0] and done[0][1] > 0:
            imp_exponents[solver].append(math.log(max(1, done[-1][1]) / done[0][1])
                                         / math.log(done[-1][0] / done[0][0]))
        if g:
            fits[solver].append((n, g["exponent"]))
            own[(solver, model)] = g["exponent"]
            fractions[solver].append(g["fraction"])
            print("| %s | %s | %d | %s | %.2f | %.0f%% | %s |" % (solver, model, n, " | ".join(shown), g["exponent"],
                                                          100 * g["fraction"], g["how"]))
        else:
            print("| %s | %s | %d | %s | | | stops early at every budget, or too few done |"
                  % (solver, model, n, " | ".join(shown)))
    print()
    for s in fits:
        fits[s].sort()

    def exponent(solver, n, model):
        # A model's own measured growth where the share has it (the growth
        # goes by the model as much as by N: cma-es grows as evaluations^1.7
        # on quenral, N = 57, and ^1.2 on ferrowind, N = 58), else the
        # solver's interpolated over N.
        if (solver, model) in own:
            return own[(solver, model)], True
        if solver not in fits:
            return 1.0, False
        return interpolate(fits[solver], n), True

    by_cell = collections.defaultdict(list)
    for r in base:
        by_cell[(r["problem"], r["solver"])].append(r)
    widths = {r["problem"]: r["n"] for r in base}

    # The base's seconds in the share's setting (--rescale-base): a machine
    # loaded otherwise makes every run slower or faster by much the same
    # factor, which the share's run at the base budget of the same cell
    # shows beside the base's median; per solver, the median of those
    # factors over its cells (runs of a second or more only).
    rescale = collections.defaultdict(lambda: 1.0)
    if args.rescale_base:
        factors = collections.defaultdict(list)
        for (solver, model, n), budgets in cells.items():
            mine = budgets.get(b_budget)
            theirs = [r["seconds"] for r in by_cell.get((model, solver), [])]
            if mine and not mine["failed"] and theirs and statistics.median(theirs) >= 1.0:
                factors[solver].append(mine["seconds"] / statistics.median(theirs))
        for solver, f in sorted(factors.items()):
            rescale[solver] = statistics.median(f)
        print("base rescaled to the share's setting, per solver: " + ", ".join(
            "%s %.2f" % (solver, rescale[solver]) for solver in sorted(factors)))
        print()

    planned, missing, left_off = [], [], []
    order = []  # (budget_evaluations, position) as run hands them out
    position = 0
    for p in problems:
        for s, max_n in solvers:
            n = widths.get(p)
            if n is None:
                missing.append((p, s))
                continue
            if max_n is not None and n > max_n:
                left_off.append((p, s))
                continue
            runs = by_cell.get((p, s))
            if not runs:
                missing.append((p, s))
                continue
            planned.append((p, s, n, runs))

    totals = collections.defaultdict(lambda: collections.Counter())
    bytes_values = bytes_improvements = 0.0
    from_store = all(r["improvements"] is not None for _, _, _, runs in planned for r in runs)
    have_improvements = True
    # Without the base's improvements (a run log), each run is given its
    # solver's share of improving evaluations in the share's runs at the
    # target budget: rougher, as that share differs much by model.
    improving = {}
    for (solver, _, n), budgets in cells.items():
        top = budgets.get(t_budget) or budgets[max(budgets)]
        if not top["failed"] and top["evaluations"]:
            improving.setdefault(solver, []).append(top["improvements"] / top["evaluations"])
    improving = {k: statistics.median(v) for k, v in improving.items()}
    for p, s, n, runs in planned:
        b, fitted = exponent(s, n, models[p])
        spent = statistics.median(fractions[s]) if fractions[s] else 1.0
        c = statistics.median(imp_exponents[s]) if imp_exponents[s] else 1.0
        budget_t = t_budget * (n + 1)
        for rep in range(t_reps):
            r = runs[rep % len(runs)]
            # A run that stopped before its budget is taken to stop there
            # again; one that spent it, to spend the target's share its
            # solver's share runs spent.
            if r["evaluations"] < r["budget"]:
                evals = r["evaluations"]
            else:
                evals = max(r["evaluations"], spent * budget_t)
            sec = r["seconds"] * rescale[s] * (evals / r["evaluations"]) ** b
            t = totals[s]
            t["runs"] += 1
            t["base_seconds"] += r["seconds"]
            t["seconds"] += sec
            t["evaluations"] += evals
            t["max_run"] = max(t["max_run"], sec)
            t["fitted"] = int(fitted)
            bytes_values += 4.5 * evals
            if have_improvements:
                if from_store:
                    imp = r["improvements"] * (evals / r["evaluations"]) ** c
                else:
                    imp = improving.get(s, 0.0) * evals
                t["improvements"] += imp
                t["base_improvements"] += r["improvements"] or 0
                bytes_improvements += imp * improvement_row_bytes(n)
            position += 1
            order.append((-budget_t, position, sec))

    print("## The estimate at %d x (N + 1), %d repetitions" % (t_budget, t_reps))
    print()
    print("| solver | runs | core-s at %d | core-s | core-h | longest run | evaluations | improvements | fit |"
          % b_budget)
    print("|---|--:|--:|--:|--:|--:|--:|--:|---|")
    grand = collections.Counter()
    for s, _ in solvers:
        t = totals.get(s)
        if not t:
            continue
        print("| %s | %d | %.0f | %.0f | %.1f | %.0f s | %.3g | %s | %s |" % (
            s, t["runs"], t["base_seconds"], t["seconds"], t["seconds"] / 3600, t["max_run"], t["evaluations"],
            "%.3g" % t["improvements"] if have_improvements else "", "share" if t["fitted"] else "linear, assumed"))
        for k in ("runs", "base_seconds", "seconds", "evaluations", "improvements", "base_improvements"):
            grand[k] += t[k]
    print("| all | %d | %.0f | %.0f | %.1f | | %.4g | %s | |" % (
        grand["runs"], grand["base_seconds"], grand["seconds"], grand["seconds"] / 3600, grand["evaluations"],
        "%.4g" % grand["improvements"] if have_improvements else ""))
    print()
    if left_off:
        print("left off by max_n: %d cells (%s)" % (len(left_off), ", ".join(
            "%s" % s for s in sorted({s for _, s in left_off}))))
    if missing:
        print("NOT in the base, left out of the estimate: %s" % ", ".join("%s/%s" % c for c in missing))
    print()
    print("## Store")
    print("values and checkpoints: %.1f GB (4.5 bytes x %.4g evaluations)" % (bytes_values / 1e9, grand["evaluations"]))
    if have_improvements:
        print("improvements: %.4g rows, %.1f GB (a point's 4 N bytes and its row; above N of about 240"
              " an overflow page too)" % (grand["improvements"], bytes_improvements / 1e9))
        print("store: about %.1f GB" % ((bytes_values + bytes_improvements) / 1e9))
        # The published result keeps no points: per run its key, settings
        # and digest, per improvement its evaluation and value. Fitted on
        # the share's own published files (13 of them, 1 to 20 runs, 40 to
        # 30,000 improvements): 540 bytes a run and 3.0 an improvement
        # after xz, which gives baseline-1's published file within 5%.
        print("published result: about %.0f MB (540 bytes a run, 3.0 bytes an improvement)"
              % ((540 * grand["runs"] + 3.0 * grand["improvements"]) / 1e6))
    if not from_store:
        print("(improvements from the share's runs, the base being a run log: rough; give --base STORE)")
    elif args.base:
        # The same rule on the base's own runs, against its file: the check
        # of the rule at the base budget.
        own = sum(4.5 * r["evaluations"] + r["improvements"] * improvement_row_bytes(r["n"]) for r in base)
        print("check: the rule gives the base store %.2f GB, its file is %.2f GB"
              % (own / 1e9, os.path.getsize(args.base) / 1e9))
    print()
    print("## Wall time (runs handed out longest first by budget)")
    order.sort()
    seconds = [s for _, _, s in order]
    longest = max(seconds)
    print("longest single run: %s" % hours(longest))
    for k in [int(c) for c in args.cores.split(",") if c]:
        print("one machine, %d workers: %s" % (k, hours(schedule(seconds, k))))
    for spec in [c for c in args.cluster.split(",") if c]:
        m, c = (int(x) for x in spec.split("x"))
        print("Dask, %d machines x %d cores (%d workers): %s" % (m, c, m * c, hours(schedule(seconds, m * c))))
    for k in args.shards:
        # A run's shard is a hash of its key: modelled as a random draw.
        rng = random.Random(1)
        shards = [[] for _ in range(k)]
        for s in seconds:
            shards[rng.randrange(k)].append(s)
        walls = sorted(schedule(sh, args.shard_cores) for sh in shards if sh)
        print("Slurm, %d shards of %d cores: longest shard %s, median %s (limit %.0f h: %s)" % (
            k, args.shard_cores, hours(walls[-1]), hours(walls[len(walls) // 2]), args.job_hours,
            "within" if walls[-1] <= args.job_hours * 3600 else "OVER"))


# The share reference/budget-1000.md was given: (campaign name, budget,
# models, solvers), one repetition each, every run with a time limit. The
# cheap solvers at 100, 300 and 1000 x (N + 1) on three widths; the costly
# ones where their cost is in question; TPE at small budgets up to 400, as
# its run at 1000 would take some two hours.
CHEAP = ["random", "sbplx", "direct-l", "crs2", "esch", "nelder-mead", "powell", "de", "da", "sga"]
SHARE = (
    [("tpe-b%d" % b, b, ["mirrowen", "quenmoss"], ["tpe"]) for b in (10, 30)]
    + [("tpe-b%d" % b, b, ["mirrowen"], ["tpe"]) for b in (200, 400)]
    + [("bobyqa-b%d" % b, b, ["zelmira", "wendlock", "kordane"], ["bobyqa"]) for b in (100, 300, 1000)]
    + [("pagmo-b%d" % b, b, ["hestovan"], ["pagmo-cmaes", "xnes"]) for b in (100, 300, 1000)]
    + [("pagmo2-b%d" % b, b, ["korrin"], ["pagmo-cmaes", "xnes"]) for b in (100, 300, 1000)]
    + [("xnes2-b%d" % b, b, ["sorvinth"], ["xnes"]) for b in (100, 1000)]
    + [("cma-b%d" % b, b, ["zeltane", "quenral"], ["cma-es"]) for b in (100, 300, 1000)]
    + [("cmaw-b%d" % b, b, ["ferrowind"], ["cma-es"]) for b in (100, 300)]
    # The cmaes package's growth goes by the model: every one of its models
    # but wendlock (whose runs take GBs at any budget) at 100 and 1000 too,
    # each model a campaign of its own, so that a worker runs one run.
    + [("cmav-%s-b%d" % (m, b), b, [m], ["cma-es"])
       for m in ("ferrowind", "orlathen", "morlisk", "caddoram", "vintreve", "zelvoss", "zelmira", "quenmoss",
                 "plovane", "mirrowen", "glenmarrow") for b in (1000, 100)]
    + [("cheap-b%d" % b, b, ["quenral", "korrin"], CHEAP) for b in (100, 300, 1000)]
    + [("big-b%d" % b, b, ["pallastre"], CHEAP) for b in (100, 300, 1000)]
)


def write_share(target_path, folder, timeout=2400):
    """The share's campaign files, into folder, with the target's seed and
    its solvers' own tables (their max_n dropped, a time limit added)."""
    with open(target_path, "rb") as f:
        target = tomllib.load(f)
    tables = {t["name"]: t for t in target["solver"]}
    os.makedirs(folder, exist_ok=True)
    for name, budget, models, solvers in SHARE:
        lines = ["[campaign]", 'name = "%s"' % name, "seed = %d" % int(target["campaign"].get("seed", 0)),
                 "budget = %d" % budget, "repetitions = 1", ""]
        for m in models:
            lines += ["[[problem]]", 'model = "%s"' % m, 'start = "random"', ""]
        for solver in solvers:
            lines.append("[[solver]]")
            for key, value in tables[solver].items():
                if key not in ("max_n", "reason", "timeout", "options"):
                    lines.append("%s = %s" % (key, '"%s"' % value if isinstance(value, str) else value))
            if "options" in tables[solver]:
                raise SystemExit("study_cost: solver %s has options; write its share campaign by hand" % solver)
            lines += ["timeout = %d" % timeout, ""]
        with open(os.path.join(folder, name + ".toml"), "w", encoding="utf-8") as f:
            f.write("\n".join(lines))
        print("objeval-bench run %s --db %s --jobs 1"
              % (os.path.join(folder, name + ".toml"), os.path.join(folder, name + ".db")))


def objeval_width(model):
    import objeval
    return objeval.model(model).n


if __name__ == "__main__":
    main()
