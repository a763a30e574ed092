"""What every solver library checks alike: its [[solver]] table's options."""

# Budgets are the campaign's: a solver's own budget settings are refused.
BUDGET_OPTIONS = {"maxeval", "maxtime", "maxiter", "maxfev", "maxfun", "max_nfev"}


# The longest timeout accepted: about 115 days, far below what the clocks
# and waits it goes into can hold.
MAX_TIMEOUT = 1e7


class SolverError(Exception):
    """A [[solver]] table that names something the workbench cannot run;
    key is the key at fault (None when one is missing)."""

    def __init__(self, key, message):
        self.key = key
        super().__init__(message)


def check_options(table, allowed):
    """The table's options, checked against allowed (name -> int, float or
    None for any plain value), as stored: sorted, numbers of float options
    made floats. SolverError for anything else."""
    options = table.get("options", {})
    if not isinstance(options, dict):
        raise SolverError("options", "options must be a table, e.g. options = { xtol_rel = 1e-6 }")
    for name, value in options.items():
        if name in BUDGET_OPTIONS:
            raise SolverError("options", "%s is set by the workbench from the campaign's budget" % name)
        if name not in allowed:
            listed = ", ".join(sorted(allowed)) if allowed else "none"
            raise SolverError("options", "unknown option %r (this solver takes: %s)" % (name, listed))
        kind = allowed[name]
        if kind is int and (not isinstance(value, int) or isinstance(value, bool)):
            raise SolverError("options", "option %s must be a whole number" % name)
        if kind is float and (not isinstance(value, (int, float)) or isinstance(value, bool)):
            raise SolverError("options", "option %s must be a number" % name)
        if not _is_plain_value(value):
            raise SolverError("options", "option %s must be a number, text, true/false or a list of those" % name)
    return {name: float(v) if allowed[name] is float else v for name, v in sorted(options.items())}


def check_timeout(timeout):
    """A run's timeout in seconds, as stored (a float); SolverError for
    anything but a number above 0 and at most MAX_TIMEOUT."""
    if isinstance(timeout, bool) or not isinstance(timeout, (int, float)) or not 0 < timeout < float("inf"):
        raise SolverError("timeout", "timeout must be a number of seconds above 0, not %r" % (timeout,))
    if timeout > MAX_TIMEOUT:
        raise SolverError("timeout", "timeout = %r seconds is more than a run may take: the largest accepted is "
                          "%d (about 115 days)" % (timeout, MAX_TIMEOUT))
    return float(timeout)


def _is_plain_value(value):
    """A value the store keeps as JSON and gives back the same: a finite
    number, text, true/false, or a list of those."""
    if isinstance(value, (bool, int, str)):
        return True
    if isinstance(value, float):
        return value == value and abs(value) != float("inf")
    if isinstance(value, list):
        return all(_is_plain_value(item) for item in value)
    return False
