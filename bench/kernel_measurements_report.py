#!/usr/bin/env python3
"""The summary of a bench/kernel_measurements.sh transcript, in Markdown.

Latency: candump's, per direction, is the time from a frame's line on the
sending interface (the kernel's local echo, stamped when the frame was
handed to the interface) to its line on the receiving one, reduced in the
guest (bench/kernel_measurements_guest.sh); traffic_check's
is what its JSON report says for the same run. Order: per run, the frames
each direction's receiver got after a higher-numbered one, in the check's
JSON report and in candump's log on the receiving interface. Echo tests:
each run of each pairing, clean or not, with what the controllers lost and
what the guest spent.

    kernel_measurements_report.py [--label TEXT] TRANSCRIPT
"""
import argparse
import json
import re
import sys

# The check's identifier per direction and the interface it is sent on.
DIRECTIONS = [(0x120, "vxcan0", "vxcan1"), (0x121, "vxcan1", "vxcan0")]


def sections(text):
    found, name, lines = {}, None, []
    for line in text.splitlines():
        if line.startswith("=== tests "):
            name, lines = line[len("=== tests "):].strip(), []
        elif line.startswith("=== exit ") and name is not None:
            found[name] = ("\n".join(lines), int(line.split()[2]))
            name = None
        elif name is not None:
            lines.append(line)
    return found


def candump_latencies(summary):
    """Per direction, (frames, median us, p99 us) as the guest reduced candump's log."""
    found = {}
    for line in summary.splitlines():
        words = line.split()
        if len(words) == 4:
            found[words[0]] = tuple(float(w) for w in words[1:])
    return [found.get(f"{sender}>{receiver}", (0, 0, 0)) for _, sender, receiver in DIRECTIONS]


def ms(seconds):
    return f"{seconds * 1000:.2f}"


def latency_rows(found, run):
    check = found.get(f"{run}_json")
    dump = found.get(f"{run}_candump")
    if check is None or dump is None:
        return []
    try:
        report = json.loads(check[0])
        directions = report["rates"][0]["directions"]
    except (ValueError, KeyError, IndexError):
        return [f"| {run} | (no JSON report) |"]
    verdict = "PASS" if report["rates"][0]["pass"] else "FAIL: " + "; ".join(report["rates"][0]["reasons"])
    rows = []
    for d, (frames, median_us, p99_us) in enumerate(candump_latencies(dump[0])):
        ours = directions[d]["latency_us"]
        if frames == 0:
            rows.append(f"| {run} | {DIRECTIONS[d][1]}>{DIRECTIONS[d][2]} | no frame in candump's log |")
            continue
        median, p99 = median_us / 1e6, p99_us / 1e6
        rows.append(
            f"| {run} | {DIRECTIONS[d][1]}>{DIRECTIONS[d][2]} | {frames:.0f} | {ms(median)} | {ms(p99)} | "
            f"{directions[d]['received']} | {ours['median'] / 1000:.2f} | {ours['p99'] / 1000:.2f} | "
            f"{(ours['median'] / 1e6 - median) * 1000:+.2f} | {(ours['p99'] / 1e6 - p99) * 1000:+.2f} | {verdict} |")
    return rows


def order_rows(found):
    rows = []
    runs = sorted({name[: -len("_order")] for name in found if name.startswith("order_") and name.endswith("_order")})
    for run in runs:
        check = found.get(f"{run}_json")
        try:
            report = json.loads(check[0]) if check is not None else None
            rate = report["rates"][0]
        except (ValueError, KeyError, IndexError, TypeError):
            rows.append(f"| {run} | (no JSON report) |")
            continue
        verdict = "PASS" if rate["pass"] else "FAIL: " + "; ".join(rate["reasons"])
        dumped = {}
        for line in found[f"{run}_order"][0].splitlines():
            match = re.match(r"(\S+>\S+) frames (\d+) after_a_higher_one (\d+)", line)
            if match is not None:
                dumped[match.group(1)] = (match.group(2), match.group(3))
        for d, (_, sender, receiver) in enumerate(DIRECTIONS):
            frames, late = dumped.get(f"{sender}>{receiver}", ("?", "?"))
            ours = rate["directions"][d]
            rows.append(f"| {run} | {sender}>{receiver} | {ours['received']} | {ours['reordered']} | {frames} | {late} | "
                        f"{verdict} |")
    return rows


def counters(state):
    """Per controller: rx_over_errors and rx_dropped, and its interrupts per
    processor (counted from the boot); per processor, busy and all jiffies."""
    lost, irqs, cpus = {}, {}, {}
    for line in state.splitlines():
        words = line.split()
        if words and re.fullmatch(r"cpu\d+", words[0]):
            ticks = [int(w) for w in words[1:]]
            cpus[words[0]] = (sum(ticks) - ticks[3] - ticks[4], sum(ticks))
        elif len(words) >= 5 and words[1] == "rx_over_errors":
            lost[words[0]] = (int(words[2]), int(words[4]))
        elif len(words) == 5 and words[1] == "irq" and words[3] == "per_processor":
            irqs[words[0]] = (words[2], [int(n) for n in words[4].split(",")])
    return lost, irqs, cpus


def clean(name, host, dut):
    """Whether both ends of an echo-test run say it went right."""
    host_side, dut_side = name.split("_")
    if host_side == "theirs":
        # canfdtest's host stops at the first wrong frame, and still exits 0
        # with the count it reached.
        host_ok = (host[1] == 0 and re.search(r"Test messages sent and received: \d+", host[0]) is not None and
                   not re.search(r"mismatch|RX before TX|inconsistent", host[0]))
    else:
        host_ok = host[1] == 0 and "PASS" in host[0]
    if dut_side == "theirs":
        # Its "recv failed" when it is ended is no complaint about the frames.
        dut_ok = not re.search(r"inconsistent|mismatch", dut[0], re.IGNORECASE)
    else:
        dut_ok = "FAIL" not in dut[0]
    return host_ok and dut_ok


def echo_rows(found):
    rows, tally = [], {}
    runs = [n[:-len("_host")] for n in found if re.match(r"(ours|theirs)_(ours|theirs)_\d+_host$", n)]
    for run in runs:
        if any(f"{run}_{part}" not in found for part in ("dut", "before", "after")):
            rows.append(f"| {run} | (its sections are not all in the transcript) |")
            continue
        host, dut = found[f"{run}_host"], found[f"{run}_dut"]
        pairing = run.rsplit("_", 1)[0]
        ok = clean(pairing, host, dut)
        tally.setdefault(pairing, [0, 0])
        tally[pairing][0] += ok
        tally[pairing][1] += 1
        lost_before, irq_before, cpu_before = counters(found[f"{run}_before"][0])
        lost_after, irq_after, cpu_after = counters(found[f"{run}_after"][0])
        lost = ", ".join(
            f"{dev} {lost_after[dev][0] - lost_before.get(dev, (0, 0))[0]}/{lost_after[dev][1] - lost_before.get(dev, (0, 0))[1]}"
            for dev in sorted(lost_after))
        irqs = "; ".join(
            f"{dev} (irq {line}): " + "+".join(str(a - b) for a, b in zip(counts, irq_before.get(dev, ("", [0] * len(counts)))[1]))
            for dev, (line, counts) in sorted(irq_after.items()))
        busy = ", ".join(
            f"{c} {100 * (cpu_after[c][0] - cpu_before[c][0]) / max(1, cpu_after[c][1] - cpu_before[c][1]):.0f} %"
            for c in sorted(cpu_after) if c in cpu_before)
        cpu = f"{found.get(f'{run}_cpu', ('', 0))[0].strip()}: {busy}"
        note = first_complaint(host[0]) or first_complaint(dut[0])
        rows.append(f"| {run} | {'clean' if ok else 'not clean'} | {lost} | {irqs} | {cpu} | {note} |")
    return rows, tally


def first_complaint(text):
    for line in text.splitlines():
        if re.search(r"FAIL|mismatch|inconsistent|RX before TX|overrun|error|sent and received", line, re.I):
            return line.strip().replace("|", "/")[:100]
    return ""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--label", default="")
    parser.add_argument("transcript")
    options = parser.parse_args()
    with open(options.transcript, encoding="utf-8", errors="replace") as f:
        found = sections(f.read())
    print(f"## {options.label}\n")
    latency = latency_rows(found, "latency_plain") + latency_rows(found, "latency_netem20")
    if latency:
        print("| run | direction | candump frames | candump median ms | candump p99 ms | check frames | "
              "check median ms | check p99 ms | median diff ms | p99 diff ms | verdict |")
        print("|---|---|---|---|---|---|---|---|---|---|---|")
        print("\n".join(latency) + "\n")
    order = order_rows(found)
    if order:
        print("| run | direction | check received | check out of order | candump frames | "
              "candump out of order | verdict |")
        print("|---|---|---|---|---|---|---|")
        print("\n".join(order) + "\n")
    rows, tally = echo_rows(found)
    if rows:
        print("| pairing (host_dut) | clean runs |\n|---|---|")
        for pairing, (ok, total) in sorted(tally.items()):
            print(f"| {pairing} | {ok} of {total} |")
        print("\n| run | result | lost can0, can1 (rx_over_errors/rx_dropped) | controllers' interrupts per processor | time, processors busy | first complaint |")
        print("|---|---|---|---|---|---|")
        print("\n".join(rows))
    return 0


if __name__ == "__main__":
    sys.exit(main())
