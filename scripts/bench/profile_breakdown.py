#!/usr/bin/env python3
"""Sums `perf script -F comm,tid,ip,sym,dso` samples (with call stacks) by component.

Each sample is charged to the innermost frame that belongs to this program's own code (by its
namespace); kernel and library frames below it count for that component, and the kernel part
is shown on its own as well. Samples without such a frame (start-up, loading, threads of
libraries) are "start-up and other". Under each component, the functions charged most.

    profile_breakdown.py FREQUENCY RUNS < samples.txt
"""
import re
import sys

# (component, pattern on a demangled function name), first match wins.
COMPONENTS = [
    ("reading and parsing replies (NNTP)", re.compile(r"^usenet::")),
    ("download and feed reader", re.compile(r"^feed::")),
    ("conversions (code pages, UTF-8/16, dates)",
     re.compile(r"^message::.*(Wide|Utf|Iconv|CodePage|Charset|Convert|Decode|Encode"
                r"|Narrow|Date|Quoted|Base64)"
                r"|^platform::.*(Wide|MultiByte|Utf|Converter|Zone)")),
    ("MIME walk and header parsing", re.compile(r"^message::")),
    ("engine: record, index and blob writes", re.compile(r"^store::")),
    ("group database: records, checks, indexes", re.compile(r"^groupdb::")),
    ("driver, settings, platform",
     re.compile(r"^(synchronization|transport|companion|settings|platform|progress|outbox)::")),
]
OTHER = "start-up and other"
TOP = 4  # functions shown under each component


def component_of(frames):
    """The component and the function of it that the sample is charged to."""
    for function in frames:
        for name, pattern in COMPONENTS:
            if pattern.search(function):
                return name, re.sub(r"\(.*", "", function.replace("(anonymous namespace)", "{anon}"))
    return OTHER, frames[-1] if frames else "?"


def samples(lines):
    """Yields (frames, in_kernel) per sample: frames innermost first."""
    frames, kernel = [], False
    header = re.compile(r"^\S.*\s\d+\s*$")  # "comm tid"
    frame = re.compile(r"^\s+[0-9a-f]+\s+(.*?)\s+\((.*)\)\s*$")
    for line in lines:
        if not line.strip():
            if frames:
                yield frames, kernel
            frames, kernel = [], False
            continue
        match = frame.match(line)
        if match:
            function = re.sub(r"\+0x[0-9a-f]+$", "", match.group(1))
            if not frames:
                kernel = "kernel" in match.group(2)
            frames.append(function)
        elif header.match(line):
            frames, kernel = [], False
    if frames:
        yield frames, kernel


def main():
    frequency, runs = float(sys.argv[1]), int(sys.argv[2])
    total, kernel_total, functions = {}, {}, {}
    count = 0
    for frames, kernel in samples(sys.stdin):
        name, function = component_of(frames)
        total[name] = total.get(name, 0) + 1
        functions.setdefault(name, {})
        functions[name][function] = functions[name].get(function, 0) + 1
        if kernel:
            kernel_total[name] = kernel_total.get(name, 0) + 1
        count += 1
    if count == 0:
        sys.exit("profile_breakdown.py: no samples")
    per_run = 1000.0 / frequency / runs  # milliseconds of CPU per sample and run
    print(f"{'component':<44} {'CPU ms/run':>10} {'share':>7} {'of it kernel':>13}")
    for name in [c[0] for c in COMPONENTS] + [OTHER]:
        if name not in total:
            continue
        n = total[name]
        print(f"{name:<44} {n * per_run:10.1f} {100.0 * n / count:6.1f}% "
              f"{n and 100.0 * kernel_total.get(name, 0) / n:12.0f}%")
        top = sorted(functions[name].items(), key=lambda item: -item[1])[:TOP]
        for function, m in top:
            print(f"    {function[:60]:<60} {m * per_run:8.1f}")
    print(f"{'all':<44} {count * per_run:10.1f} {100.0:6.1f}% "
          f"{100.0 * sum(kernel_total.values()) / count:12.0f}%")


if __name__ == "__main__":
    main()
