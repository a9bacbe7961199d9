#!/usr/bin/env python3
"""The same package as a newer version, as the package check installs it under a running client:
   newer_package.py DEB OUT
Its Version is one patch higher, and so is the version note of every program and module in it
(core/version_note.cpp), which the running client reads; the files are otherwise the same.
Prints the new version."""
import hashlib
import os
import re
import subprocess
import sys
import tempfile

deb, out = sys.argv[1], sys.argv[2]
old = subprocess.run(["dpkg-deb", "-f", deb, "Version"], check=True, capture_output=True, text=True).stdout.strip()
major, minor, patch = old.split(".")
new = f"{major}.{minor}.{int(patch) + 1}"
if len(new) != len(old):
    sys.exit(f"newer_package: {new} is not as long as {old}")


def note(version):
    text = version.encode()
    return b"PexiChat\0\0\0\0" + text + b"\0" * (16 - len(text))


with tempfile.TemporaryDirectory() as work:
    root = os.path.join(work, "root")
    subprocess.run(["dpkg-deb", "-R", deb, root], check=True)
    patched = 0
    sums = []
    for folder, _, files in os.walk(root):
        for name in sorted(files):
            path = os.path.join(folder, name)
            relative = os.path.relpath(path, root)
            if relative.startswith("DEBIAN/") or os.path.islink(path):
                continue
            with open(path, "rb") as f:
                data = f.read()
            if data.startswith(b"\x7fELF"):
                if data.count(note(old)) != 1:
                    sys.exit(f"newer_package: {relative} has no version note of {old}")
                data = data.replace(note(old), note(new))
                mode = os.stat(path).st_mode
                with open(path, "wb") as f:
                    f.write(data)
                os.chmod(path, mode)
                patched += 1
            sums.append(f"{hashlib.md5(data).hexdigest()}  {relative}\n")
    control = os.path.join(root, "DEBIAN", "control")
    with open(control, encoding="utf-8") as f:
        text = f.read()
    with open(control, "w", encoding="utf-8") as f:
        f.write(re.sub(r"^Version: .*$", f"Version: {new}", text, flags=re.M))
    with open(os.path.join(root, "DEBIAN", "md5sums"), "w", encoding="utf-8") as f:
        f.writelines(sorted(sums, key=lambda line: line.split("  ", 1)[1]))
    subprocess.run(["dpkg-deb", "--root-owner-group", "-Zxz", "-z1", "--build", root, out], check=True,
                   stdout=subprocess.DEVNULL)
print(new)
