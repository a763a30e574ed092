"""What the checks and the study read from a store, one function each, so
that no query stands outside the store: the runs with their improvements
(verify, replay), the best points found (record-best), the values in the
plan's order and the best points (the exports), and the snapshot that a
published result is made of."""

from contextlib import contextmanager

from .results import (add_improvements, improvement_traces, instance_fingerprints, open_store, outside_plan,
                      planned_instances, settings, stored_runs)


def runs_with_improvements(path, columns, plan_first=False):
    """The stored runs with these columns, each with its improvements (a
    list of StoredRun), in key order; plan_first, the plan's runs first, in
    its order, then the others by key."""
    with open_store(path) as (db, _):
        if plan_first:
            runs = stored_runs(db, columns, plan="also", order="plan.position IS NULL, plan.position, runs.key")
        else:
            runs = stored_runs(db, columns)
        return add_improvements(db, runs)


def runs_and_plan(path, columns):
    """(the stored runs with these columns and their improvements, in key
    order; the store's meta; the plan as {key: (problem, solver, repetition,
    seed)})."""
    with open_store(path) as (db, meta):
        runs = add_improvements(db, stored_runs(db, columns))
        planned = {key: (problem, solver, repetition, seed) for key, problem, solver, repetition, seed in db.execute(
            "SELECT key, problem, solver, repetition, seed FROM plan")}
        return runs, meta, planned


@contextmanager
def improvements_lowest_first(path):
    """(rows, meta) while the block lasts: rows yields every stored
    improvement that has a value as (value, point, run key, model, finished),
    the lowest value first (ties by run key, then evaluation)."""
    with open_store(path) as (db, meta):
        query = """SELECT improvements.value, improvements.point, runs.key, runs.model, runs.finished
                   FROM improvements JOIN runs ON runs.key = improvements.run
                   WHERE improvements.value IS NOT NULL
                   ORDER BY improvements.value, runs.key, improvements.evaluation"""
        yield db.execute(query), meta


@contextmanager
def traces_in_plan_order(path):
    """rows while the block lasts: the planned runs stored, as (key, problem,
    model, solver, repetition, trace), in the plan's order, read in one
    snapshot."""
    with open_store(path) as (db, _):
        db.execute("BEGIN")  # one snapshot, also while a campaign writes the store
        try:
            query = """SELECT runs.key, runs.problem, runs.model, runs.solver, runs.repetition, runs.trace
                       FROM runs JOIN plan USING (key) ORDER BY plan.position"""
            yield db.execute(query)
        finally:
            db.rollback()


def best_points(path):
    """{run key: its best point, as the stored float32 bytes} of a store's
    runs."""
    with open_store(path) as (db, _):
        return {key: point for key, point in db.execute("SELECT key, best_point FROM runs")}


def to_publish(path, columns):
    """What a published result is made of, read in one snapshot (also while
    a campaign writes the store): (meta, the planned instances, the plan,
    the instances' fingerprints, the planned runs stored with these columns
    in the plan's order, the improvement traces, the planned runs not stored
    as [key, problem, solver, repetition] in the plan's order, how many
    stored runs are outside the plan)."""
    with open_store(path) as (db, meta):
        problems, _ = settings(path, meta)
        db.execute("BEGIN")  # one snapshot, also while a campaign writes the store
        try:
            instances, plan = planned_instances(db, problems)
            fingerprints = instance_fingerprints(db, meta, problems)
            runs = stored_runs(db, columns, plan="only", order="plan.position")
            traces = improvement_traces(db)
            not_stored = [list(row) for row in db.execute(
                "SELECT key, problem, solver, repetition FROM plan WHERE key NOT IN (SELECT key FROM runs) "
                "ORDER BY position")]
            outside = outside_plan(db)
        finally:
            db.rollback()
    return meta, instances, plan, fingerprints, runs, traces, not_stored, outside
