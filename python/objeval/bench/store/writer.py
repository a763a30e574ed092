"""The store's one writer: a campaign's (or shard's) runs written in one
transaction each as they end, under the store's lock."""

import json
import os
import sqlite3

import objeval

from ..base.errors import StoreError
from ..base.identity import canonical_json
from ..campaigns.campaign import changes
from .access import _full_disk_text, disk_full, open_for_writing, release_lock, take_lock, writing_refused
from .schema import (IMPROVEMENT_COLUMNS, PLAN_COLUMNS, PLAN_KEY_INDEX, RUN_COLUMNS, SCHEMA_VERSION, check_version,
                     create_schema, insert_sql, read_meta, tables, timestamp)


# ------------------------------------------------------------------ writing

class Writer:
    """The store as its one writer uses it, for one campaign (or shard):

        with Writer(path, campaign, shard, force) as store:
            left = store.pending()    # how many planned runs are not stored
            for definition in store.pending_definitions():
                store.save(definition, result)    # the run's RunResult

    It holds the store's lock from start to end, makes the store if there is
    none, and refuses one made from another campaign unless force is given
    (then the plan becomes the new campaign's, and the stored runs stay)."""

    def __init__(self, path, campaign, shard, force=False):
        self.path, self.campaign = path, campaign
        refused = writing_refused(path)
        if refused:
            raise StoreError(refused + "; the commands that read a store (status, report, verify, replay, merge, "
                             "record-best) read it as it is")
        self._lock = take_lock(path)
        self.db = None
        self._lost_runs = None
        # Which stored runs are kept (not pending): pending() chooses; until
        # then every stored run.
        self._kept = "SELECT key FROM runs"
        try:
            self.db = open_for_writing(path)
            if "meta" in tables(self.db):
                self._check(campaign, shard, force)
            else:
                self._create(campaign, shard)
            # Runs left as running by a writer that was killed start over.
            self.db.execute("DELETE FROM running")
        except sqlite3.OperationalError as error:  # e.g. a -shm file left by another user, which this one cannot write
            self.close()
            raise StoreError("cannot write the store %s (%s)" % (path, _full_disk_text(path) if disk_full(path)
                                                                 else error)) from None
        except BaseException:
            self.close()
            raise

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()

    def close(self):
        if self.db is not None:
            self.db.close()
            self.db = None
        if self._lock is not None:
            release_lock(self.path, self._lock)
            self._lock = None

    # ------------------------------------------------------------ creation

    def _meta(self, campaign, shard):
        return {"schema": str(SCHEMA_VERSION), "campaign_name": campaign.name, "campaign_text": campaign.text,
                "campaign_path": os.path.abspath(campaign.path),
                "settings": canonical_json(campaign.settings()), "seed": str(campaign.seed),
                "budget": str(campaign.budget_units), "repetitions": str(campaign.repetitions),
                "shard": shard.text if shard else "", "library_version": objeval.version()}

    def _write_plan(self, runs):
        """Writes the plan in the campaign's order (its positions the rows'
        ids: appended, never inserted), then indexes it by key."""
        self.db.execute("DROP INDEX IF EXISTS plan_key")
        self.db.execute("DELETE FROM plan")
        self.db.executemany(insert_sql("plan", PLAN_COLUMNS),
                            ((r.position, r.key, r.problem, r.model, r.solver, r.repetition, r.seed,
                              r.budget_evaluations) for r in runs))
        self.db.execute(PLAN_KEY_INDEX)

    def _create(self, campaign, shard):
        with self.db:
            self.db.execute("BEGIN")
            create_schema(self.db)
            meta = dict(self._meta(campaign, shard), created=timestamp())
            self.db.executemany("INSERT INTO meta VALUES (?, ?)", meta.items())
            self._write_plan(campaign.iter_runs(shard))

    def _check(self, campaign, shard, force):
        meta = read_meta(self.db)
        check_version(self.path, meta)
        _check_shard(self.path, meta, shard)
        found = changes(json.loads(meta["settings"]), json.loads(canonical_json(campaign.settings())))
        if not found and not self._same_keys(campaign, shard):
            found = ["the runs' keys differ from the stored plan (the workbench keys runs differently now)"]
        if not found:
            self._note_library_version(meta)
            return
        if not force:
            raise StoreError("%s was made from another campaign; it differs from %s in:\n  %s\n"
                             "Use another --db for the new campaign, or --force to keep the stored runs "
                             "that the new campaign still has and run the rest."
                             % (self.path, campaign.path, "\n  ".join(found)))
        with self.db:
            self.db.execute("BEGIN")
            self.db.executemany("INSERT OR REPLACE INTO meta VALUES (?, ?)", self._meta(campaign, shard).items())
            self._write_plan(campaign.iter_runs(shard))

    def _same_keys(self, campaign, shard):
        """Whether the stored plan holds exactly the campaign's keys (compared
        in the store, so that a large plan is never held in memory)."""
        self.db.execute("CREATE TEMP TABLE IF NOT EXISTS campaign_keys (key TEXT PRIMARY KEY)")
        self.db.execute("DELETE FROM temp.campaign_keys")
        self.db.executemany("INSERT INTO temp.campaign_keys VALUES (?)",
                            ((run.key,) for run in campaign.iter_runs(shard)))
        differing = self.db.execute(
            """SELECT count(*) FROM (SELECT key FROM plan EXCEPT SELECT key FROM temp.campaign_keys
                                     UNION ALL
                                     SELECT key FROM temp.campaign_keys EXCEPT SELECT key FROM plan)""").fetchone()[0]
        self.db.execute("DROP TABLE temp.campaign_keys")
        return differing == 0

    def _note_library_version(self, meta):
        """Adds this library's version to the versions the store says made it
        (a campaign continued after an update is made by both)."""
        versions = set(filter(None, meta.get("library_version", "").split(", ")))
        if objeval.version() not in versions:
            versions.add(objeval.version())
            self.db.execute("INSERT OR REPLACE INTO meta VALUES ('library_version', ?)",
                            (", ".join(sorted(versions)),))

    # -------------------------------------------------------------- writing

    def planned_count(self):
        return self.db.execute("SELECT count(*) FROM plan").fetchone()[0]

    def pending(self, retry_failed=False):
        """How many planned runs are not stored yet (and, with retry_failed,
        are stored as failed); pending_budget() and pending_definitions()
        then count and give those (before any call, the runs not stored)."""
        self._kept = "SELECT key FROM runs" + (" WHERE status = 'done'" if retry_failed else "")
        return self.db.execute("SELECT count(*) FROM plan WHERE key NOT IN (%s)" % self._kept).fetchone()[0]

    def pending_budget(self):
        """The budgets (evaluations) of the runs pending() counted, in all."""
        return int(self.db.execute("SELECT total(budget_evaluations) FROM plan WHERE key NOT IN (%s)" % self._kept)
                   .fetchone()[0])

    def pending_definitions(self, batch=256):
        """The definitions of the runs pending() counted, longest first (so
        that the workers end at about the same time), made a batch at a
        time: a problem's runs lie together in the plan, so each problem's
        stretch of positions is read in order, problems by budget."""
        stretches = self.db.execute(
            "SELECT budget_evaluations, min(position), max(position) FROM plan GROUP BY problem, budget_evaluations "
            "ORDER BY budget_evaluations DESC, min(position)").fetchall()
        for _, first, last in stretches:
            while first <= last:
                rows = self.db.execute(
                    "SELECT key, problem, solver, repetition, seed FROM plan WHERE position >= ? AND position <= ? "
                    "AND key NOT IN (%s) ORDER BY position" % self._kept, (first, min(first + batch - 1, last))
                ).fetchall()
                for key, problem, solver, repetition, seed in rows:
                    yield self.campaign.definition(problem, solver, repetition, key, seed)
                first += batch

    def stored_count(self):
        return self.db.execute("SELECT count(*) FROM plan JOIN runs USING (key)").fetchone()[0]

    def mark_running(self, key):
        self.db.execute("INSERT OR REPLACE INTO running VALUES (?, ?)", (key, timestamp()))

    def unmark_running(self, key):
        """A run handed out that came back without a result (lost)."""
        self.db.execute("DELETE FROM running WHERE key = ?", (key,))

    def _lost(self):
        if self._lost_runs is None:
            self._lost_runs = json.loads(read_meta(self.db).get("lost") or "{}")
        return self._lost_runs

    def lost_again(self, key, how):
        """Whether the run of that key was lost before, the same way (then it
        is stored failed, not run again on every `run`); otherwise this loss
        is kept for the next time."""
        lost = self._lost()
        if lost.get(key) == how:
            return True
        lost[key] = how
        self.db.execute("INSERT OR REPLACE INTO meta VALUES ('lost', ?)", (canonical_json(lost),))
        return False

    def save(self, definition, result):
        """Stores one finished run (its definition and RunResult), with its
        improvements, in one transaction; a run stored before under its key
        (a failed run run again on purpose) is replaced in the same
        transaction."""
        problem, solver = definition.problem, definition.solver
        row = dict(vars(result), problem=problem["name"], model=problem["model"], n=problem["n"],
                   solver=solver["name"], library=solver["library"], algorithm=solver["algorithm"],
                   repetition=definition.repetition, seed=definition.seed,
                   budget_evaluations=definition.budget_evaluations,
                   definition=definition.to_json(), finished=timestamp())
        with self.db:
            self.db.execute("BEGIN")
            self.db.execute("DELETE FROM improvements WHERE run = ?", (result.key,))
            self.db.execute("DELETE FROM runs WHERE key = ?", (result.key,))
            self.db.execute(insert_sql("runs", RUN_COLUMNS), [row[column] for column in RUN_COLUMNS])
            self.db.executemany(insert_sql("improvements", IMPROVEMENT_COLUMNS),
                                [(result.key, i, value if value == value else None, point)
                                 for i, value, point in result.improvements])
            self.db.execute("DELETE FROM running WHERE key = ?", (result.key,))
            if result.key in self._lost():
                del self._lost_runs[result.key]
                self.db.execute("INSERT OR REPLACE INTO meta VALUES ('lost', ?)", (canonical_json(self._lost_runs),))


def _check_shard(path, meta, shard):
    wanted = shard.text if shard else ""
    if meta.get("shard", "") != wanted:
        held = "shard %s" % meta["shard"] if meta.get("shard") else "the whole campaign"
        asked = "shard %s" % wanted if wanted else "the whole campaign"
        raise StoreError("%s holds %s; this command asks for %s (give each its own --db)" % (path, held, asked))
