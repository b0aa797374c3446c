"""A tool's run to its end, for the checks that drive `sonvexa` natively or under Wine."""
import subprocess

# On a busy machine Wine now and then fails to start a program at all (its launcher says so and
# the program never ran): that start is made again, a few times at most.
WINE_NOT_STARTED = "Application could not be started"


def run_to_end(argv, wine, timeout=60):
    """(exit code, stdout and stderr together) of argv."""
    for _ in range(3):
        r = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                           timeout=timeout)
        if not (wine and r.returncode != 0 and WINE_NOT_STARTED in r.stdout):
            break
        print("wine did not start %s: %s" % (" ".join(argv), r.stdout.strip()), flush=True)
    return r.returncode, r.stdout
