#!/usr/bin/env python3
"""The schedule of a long day of the program under Wine, from a seed.

    day_plan.py <seed> <minutes> <folder>

Writes <folder>/scenario.<n> (the doubles' scenario of each moment) and prints the plan, one
step a line, in the order the day (scenarios/day.sh) runs them:

    <second> scenario <n> <what changed>     put scenario.<n> in place (the doubles read it again)
    <second> event <name> [<argument>]       something the machine or the user does
    <second> cells <cells>                   the strip must come to show these cells
    <second> probe <adapters> <cpu> <gpu>    a --probe run now must report that many adapters
                                             and, in each pass, this processor value and this
                                             GPU part ("-" for none; "_" stands for a space)
    <second> measure <minute>                the figures, once a minute and at the end

A step runs at its second or, when the day is behind, right after the one before it. What a
check expects follows from the scenario in force: every adapter present answers; the strip's
and the probe's load of an adapter is its busiest engine (the processes on one engine add up);
the discrete adapter shows its memory, 7.0 of 8.0 GB, in amber. The first minute runs each
heavy event once (20,000 instances, a driver reset, the menu, a corner, a second start), so that
the figures from the first minute's end on have nothing left to grow into.
"""
import random
import sys

IGPU = ("igpu", "type=0x21 dedicated=256MiB nodes=3 segments=1 name=Intel(R) UHD Graphics 770", "UHD 770", False)
DGPU = ("dgpu", "type=0x11 dedicated=8GiB nodes=5 segments=3 name=NVIDIA GeForce RTX 4070 Laptop GPU", "RTX 4070", True)
AT_WORK = """node igpu 0 busy=3
node igpu 2 busy=7
node dgpu 1 busy=20
node dgpu 4 busy=45
segment igpu 0 aperture=1 size=7.9GiB committed=1GiB resident=0.5GiB
segment dgpu 0 size=7.5GiB committed=7.25GiB resident=6.5GiB
segment dgpu 1 aperture=1 size=15.9GiB committed=3GiB resident=2GiB
segment dgpu 2 size=0.5GiB committed=0.5GiB resident=0.5GiB
"""
# Loads away from the colour thresholds (80 and 95) and from a rounding tie.
BUSY = (3, 8, 12, 21, 30, 44, 57, 66, 71)
CPU = (6.2, 12.4, 37.4, 52.6, 63.2, 86.6, 97.2)
ENGINE_TYPES = ("3D", "Copy", "VideoDecode")  # engine 0, 1 and 2 of an adapter


def colour(value):
    return "R" if value >= 95 else "A" if value >= 80 else "V"


class Machine:
    def __init__(self, rng):
        self.rng = rng
        self.generation = 0
        self.adapters = [IGPU, DGPU]  # in enumeration order
        self.present = True
        self.cpu = 37.4
        self.idle = 0
        self.failing = []
        self.processes = []  # (label, pid, phys, eng, type, busy)
        self.next_pid = 4100
        for _ in range(3):
            self.add_process()

    def luid(self, label):
        low = 0xD100 + 0x100 * self.generation + (0x11 if label == "igpu" else 0xE3)
        return f"0x{0 if label == 'igpu' else 1}:0x{low:X}"

    def add_process(self):
        # A load that lands within 2 points of a colour's threshold or at 100 is drawn again.
        label = self.rng.choice(("igpu", "dgpu"))
        eng = self.rng.randrange(3)
        self.next_pid += 4
        while True:
            process = (label, self.next_pid, 0, eng, ENGINE_TYPES[eng], self.rng.choice(BUSY))
            self.processes.append(process)
            load = self.load(label)
            if load < 78 or 82 < load < 93:
                return
            self.processes.pop()

    def load(self, label):
        engines = {}
        for process in self.processes:
            if process[0] == label:
                key = (process[2], process[3])
                engines[key] = engines.get(key, 0) + process[5]
        return min(max(engines.values(), default=0), 100)

    def text(self):
        lines = []
        if self.present:
            for label, rest, _, _ in self.adapters:
                lines.append(f"adapter {label} luid={self.luid(label)} {rest}")
            lines.append(AT_WORK.rstrip("\n"))
            for label, pid, phys, eng, kind, busy in self.processes:
                lines.append(f"engine {label} pid={pid} phys={phys} eng={eng} type={kind} busy={busy}")
            if self.idle:
                lines.append(f"idle {self.idle}")
        lines.append(f"cpu {self.cpu}")
        lines += [f"fail {call}" for call in self.failing]
        return "\n".join(lines) + "\n"

    def cells(self):
        cells = ["L", colour(round(self.cpu))]
        if self.present:
            for label, _, _, memory in self.adapters:
                cells += ["L", colour(self.load(label))] + (["A"] if memory else [])
        return " ".join(cells + ["L", "V", "D"])

    def probe(self):
        if not self.present:
            return f"0 {round(self.cpu)} -"
        parts = []
        for label, _, short, memory in self.adapters:
            parts.append(f"{short} {self.load(label)}%" + (" 7.0/8.0 GB" if memory else ""))
        return f"{len(self.adapters)} {round(self.cpu)} " + "  ".join(parts).replace(" ", "_")


class Plan:
    def __init__(self, folder, rng):
        self.folder = folder
        self.rng = rng
        self.machine = Machine(rng)
        self.t = 0.0
        self.written = 0
        self.lines = []

    def step(self, text, wait=0.0):
        self.lines.append(f"{self.t:.1f} {text}")
        self.t += wait

    def scenario(self, what, wait=0.0):
        with open(f"{self.folder}/scenario.{self.written}", "w") as out:
            out.write(self.machine.text())
        self.step(f"scenario {self.written} {what}", wait)
        self.written += 1

    def calm_check(self, probe=False):
        self.step(f"cells {self.machine.cells()}", 1.0)
        if probe:
            self.step(f"probe {self.machine.probe()}", 8.0)

    # The episodes: each leaves the strip shown, no menu open and the machine answering.
    def driver_reset(self):
        m = self.machine
        m.present = False
        self.scenario("driver reset: the adapters vanish", 7.0)
        self.calm_check()
        m.present = True
        m.generation += 1
        if self.rng.random() < 0.7:
            m.adapters.reverse()
        self.scenario("the adapters come back with new LUIDs, " + "/".join(a[0] for a in m.adapters), 0.5)
        self.step("event display_change", 3.0)
        self.calm_check(probe=self.rng.random() < 0.3)

    def processes(self):
        m = self.machine
        for _ in range(self.rng.randrange(1, 3)):
            if m.processes and self.rng.random() < 0.5:
                m.processes.pop(self.rng.randrange(len(m.processes)))
            else:
                m.add_process()
        while any(78 <= m.load(label) <= 82 or m.load(label) >= 93 for label in ("igpu", "dgpu")):
            m.processes.pop(self.rng.randrange(len(m.processes)))
        if self.rng.random() < 0.5:
            m.cpu = self.rng.choice(CPU)
        self.scenario(f"{len(m.processes)} processes on the engines, cpu {m.cpu}", 3.0)
        self.calm_check(probe=self.rng.random() < 0.25)

    def instances(self):
        m = self.machine
        for count in (1600, 5000, 12000, 20000):
            m.idle = count
            self.scenario(f"{count} idle instances", 2.0)
        self.t += 2.0
        self.calm_check()
        m.idle = self.rng.choice((0, 0, 1600))
        self.scenario(f"{m.idle} idle instances", 3.0)
        self.calm_check()

    def failing(self, call, seconds, count=None):
        m = self.machine
        m.failing = [call + (f" count={count}" if count else "")]
        self.scenario(f"{call} fails " + (f"{count} times" if count else f"for {seconds} s"), seconds)
        m.failing = []
        self.scenario(f"{call} answers again", 4.0)
        self.calm_check()

    def statistics(self):
        if self.rng.random() < 0.25:
            self.failing("raw_array", 4, count=self.rng.choice((1, 2, 3)))  # fewer than five: no reopen
        else:
            self.failing(self.rng.choice(("stats_segment", "stats_node", "stats_adapter")), self.rng.choice((2, 4, 8)))

    def messages(self):
        name = self.rng.choice(("display_change", "work_area", "dpi", "taskbar_created", "resume"))
        self.step(f"event {name}", 3.0)
        self.calm_check()

    def user(self):
        name = self.rng.choice(("menu_cancel", "hide_show", "second_start", "corner"))
        argument = f" {self.rng.randrange(4)}" if name == "corner" else ""
        self.step(f"event {name}{argument}", 2.0)
        self.calm_check()


def main():
    seed, minutes, folder = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    rng = random.Random(seed)
    plan = Plan(folder, rng)
    plan.scenario("two adapters at work", 8.0)
    plan.calm_check(probe=True)
    # The first minute: every heavy event once.
    plan.instances()
    plan.driver_reset()
    for name in ("menu_cancel", "second_start", "taskbar_created"):
        plan.step(f"event {name}", 2.0)
    plan.step(f"event corner {rng.randrange(1, 4)}", 2.0)
    plan.calm_check()
    plan.t = max(plan.t, 60.0)
    plan.step("measure 1")
    end = 60.0 * minutes
    next_minute = 2
    engine_failure_done = False
    episodes = [plan.driver_reset, plan.processes, plan.processes, plan.instances, plan.statistics, plan.messages,
                plan.messages, plan.user, plan.user]
    while plan.t < end - 20:
        if not engine_failure_done and plan.t >= 65:
            # The engine counters fail five ticks in a row, and are reopened: once, since the
            # program reopens them once in its life (and falls back to the nodes for good when
            # they fail so again, or when the reopened counter fails at once).
            plan.failing("raw_array", 8, count=5)
            engine_failure_done = True
        else:
            rng.choice(episodes)()
        if plan.t >= 60.0 * next_minute and next_minute < minutes:
            plan.step(f"measure {next_minute}")
            next_minute += 1
    plan.calm_check(probe=True)
    plan.t = max(plan.t, end)
    plan.step(f"measure {minutes}")
    print("\n".join(plan.lines))


if __name__ == "__main__":
    main()
