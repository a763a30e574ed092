"""Runs: one run of a solver on a problem, and the ways runs are carried
out. A run's definition (what a worker needs), the objective a solver calls
(the budget, the recording), the runner, the worker processes and the Dask
cluster, the process a run may have to itself, the numeric platform every
such process holds, the progress shown meanwhile, and solvers/, the solver
libraries' plug-ins."""
