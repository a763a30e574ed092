"""The workbench: campaigns of optimisers on the suite's models.

A campaign file names problems (a model, its box and start), solvers (NLopt,
SciPy, a random-search baseline) and a budget; `objeval-bench run` carries
out every (problem, solver, repetition) run, on local worker processes or a
Dask cluster, and stores every evaluation in an SQLite file. See cli.py for
the command, store/schema.py for what is stored.
"""
