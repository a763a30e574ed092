"""Campaigns: campaign files read, checked in full and resolved into the
runs they ask for (campaign), their problem tables (problems), the faults
found in them (faults), and a campaign cut into shards (shards), also as a
Slurm array job (slurm)."""
