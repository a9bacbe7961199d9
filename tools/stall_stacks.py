#!/usr/bin/env python3
"""Names the frames of the stacks the client benchmarks (bench/app) write while a stall lasts (PEXI_STALL_STACK_MS=N).

Usage: stall_stacks.py PROGRAM LOG [FRAMES]. Each "stack:" line of the log is printed with the
program's frames named (addr2line), innermost first, up to FRAMES of them (default 14); the
libraries' frames stay addresses.
"""
import subprocess
import sys


def main():
    program, log = sys.argv[1], sys.argv[2]
    depth = int(sys.argv[3]) if len(sys.argv) > 3 else 14
    stacks = []
    with open(log, errors="replace") as lines:
        for line in lines:
            line = line.rstrip("\n")
            if line.startswith("stack:"):
                stacks.append(line.split()[1:])
            elif line.startswith("stall"):
                stacks.append(line)
    offsets = sorted({f[1:] for s in stacks if isinstance(s, list) for f in s if f.startswith("+")})
    names = {}
    if offsets:
        # The return address is one past the call: the call's own line is one byte back.
        wanted = ["%x" % (int(o, 16) - 1) for o in offsets]
        out = subprocess.run(["addr2line", "-f", "-C", "-e", program] + wanted, capture_output=True,
                             text=True, check=True).stdout.split("\n")
        for i, offset in enumerate(offsets):
            names[offset] = out[2 * i]
    for stack in stacks:
        if isinstance(stack, str):
            print(stack)
            continue
        frames = [names.get(f[1:], f) if f.startswith("+") else f for f in stack]
        # From the frame the signal came in (past the handler and the return trampoline).
        for i, frame in enumerate(frames):
            if "writeStack" in frame:
                frames = frames[i + 2:]
                break
        print("  " + "\n  ".join(frames[:depth]))
        print()


if __name__ == "__main__":
    main()
