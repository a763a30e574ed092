"""What every wing of the workbench stands on: its errors, the text it
prints, single-precision numbers as text, files written whole, how runs are
named and seeded (identity) and a run's digest. Nothing here imports another
wing of the workbench."""
