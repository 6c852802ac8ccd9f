"""Runs our program and numpy's side by side, each serving one case at a time, and has them take turns: every
round times each case once on each side, the side that goes first changing from round to round, so that both
sides of a case are timed within seconds of each other, under the same load, several times over.
Usage: take_turns.py <rounds> <our command...> -- <numpy command...>"""
import statistics
import subprocess
import sys
import time

CASES = ["matvec-1024-3072", "matvec-3072-1024", "matvec-1024-151936", "matmul-8x1024-1024x151936",
         "matmul-400x1024-1024x3072"]
# Idle OpenBLAS threads spin for about a tenth of a second before they sleep, and ours for less: a side starts
# only once the other's threads have gone quiet.
QUIET_SECONDS = 0.25

rounds = int(sys.argv[1])
split = sys.argv.index("--")
sides = {
    "ours": subprocess.Popen(sys.argv[2:split], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True),
    "reference": subprocess.Popen(sys.argv[split + 1:], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True),
}


# Each side says "ready" once it has loaded its weights: numpy widening its own takes half a minute of a
# processor, which the other side's first round must not run beside.
for side, process in sides.items():
    if process.stdout.readline().split() != [side, "ready"]:
        sys.exit(f"take_turns: {side} did not start")


def time_on(side, case):
    process = sides[side]
    process.stdin.write(case + "\n")
    process.stdin.flush()
    line = process.stdout.readline().split()
    if len(line) != 3 or line[0] != side or line[1] != case:
        sys.exit(f"take_turns: {side} answered {line!r} for {case}")
    time.sleep(QUIET_SECONDS)
    return float(line[2])


times = {(side, case): [] for side in sides for case in CASES}
for round_ in range(rounds):
    order = ["ours", "reference"] if round_ % 2 == 0 else ["reference", "ours"]
    for case in CASES:
        for side in order:
            times[(side, case)].append(time_on(side, case))
for process in sides.values():
    process.stdin.close()
    if process.wait() != 0:
        sys.exit("take_turns: a side failed")

print(f"rounds: {rounds}")
for side in sides:
    for case in CASES:
        print(f"{side} {case} {statistics.median(times[(side, case)]):.4f}")
for case in CASES:
    ours, reference = (statistics.median(times[(side, case)]) for side in sides)
    print(f"result {case}: ours {ours:.4f} ms reference {reference:.4f} ms ratio {ours / reference:.3f}")
for case in CASES:
    ratios = " ".join(f"{o / r:.3f}" for o, r in zip(times[("ours", case)], times[("reference", case)]))
    print(f"rounds {case}: ours " + " ".join(f"{v:.4f}" for v in times[("ours", case)]) + " reference " +
          " ".join(f"{v:.4f}" for v in times[("reference", case)]) + f" ratios {ratios}")
