"""The checks of stored numbers: verify (the stored values against the
models and their programs), replay (stored runs rerun, expected to be the
same runs), reproduce (a published study rerun from its campaign file),
best (the best points found, recorded as the models' best known) and
programs (the models' programs, as the checks run them)."""
