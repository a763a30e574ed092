"""The store: one SQLite file per campaign (or shard), and the one package
of the workbench that speaks SQL. Its schema and version (schema), the ways
into it and its lock (access), its one writer (writer), a store read back
(results), older stores brought up to this schema (upgrade) and shards'
stores merged into one (merge); the other wings call functions here and
see rows, runs and numbers, never a query."""
