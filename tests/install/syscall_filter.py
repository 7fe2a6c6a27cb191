#!/usr/bin/env python3
"""The system calls that a unit's SystemCallFilter= lines leave allowed,
resolved as systemd resolves them, with the sets that this machine's
systemd-analyze syscall-filter lists: the first line that is an allow list
makes every later plain line add to it and every "~" line take from it.
The service must be able to read the time service's state (adjtimex and
clock_adjtime, which glibc's adjtimex calls), must not be able to set the
clock with any other call, and must hold no capability, so that the
kernel refuses adjtimex and clock_adjtime any change (CAP_SYS_TIME).
Usage: syscall_filter.py UNIT"""
import re, subprocess, sys

def sets():
    text = subprocess.run(["systemd-analyze", "syscall-filter"], check=True, capture_output=True, text=True).stdout
    groups, name = {}, None
    for line in text.splitlines():
        if line.startswith("@"):
            name = line.strip()
            groups[name] = []
        elif name and line.strip() and not line.strip().startswith("#"):
            groups[name].append(line.strip())
    return groups

def expand(item, groups, seen=()):
    if not item.startswith("@"):
        return {item}
    calls = set()
    for member in groups.get(item, []):
        if member not in seen:
            calls |= expand(member, groups, seen + (item,))
    return calls

unit = open(sys.argv[1]).read()
groups = sets()
allowed = None
for value in re.findall(r"^SystemCallFilter=(.*)$", unit, re.M):
    deny = value.startswith("~")
    calls = set().union(*(expand(item, groups) for item in value.lstrip("~").split()))
    if allowed is None:
        assert not deny, "the first SystemCallFilter= must be an allow list"
        allowed = calls
    elif deny:
        allowed -= calls
    else:
        allowed |= calls
assert allowed, "no SystemCallFilter="
for call in ("adjtimex", "clock_adjtime", "clock_gettime", "sched_setaffinity"):
    assert call in allowed, f"{call} is denied: the report cannot read what it needs"
for call in ("clock_settime", "settimeofday", "stime", "reboot", "init_module"):
    assert call not in allowed, f"{call} is allowed"
bounding = re.findall(r"^CapabilityBoundingSet=(.*)$", unit, re.M)
assert bounding and bounding[-1].strip() == "", "the service must hold no capability (CAP_SYS_TIME above all)"
print(f"ok: {len(allowed)} system calls allowed; adjtimex and clock_adjtime read, nothing sets the clock")
