#!/usr/bin/env python3
"""Checks that every test of a program ctest runs has the limit its program declares, and no property
that a flattened list made up (a name holding '=')."""
import json
import os
import subprocess
import sys

ctest, build, declared_file = sys.argv[1:4]
declared = {}
with open(declared_file) as f:
    for line in f:
        line = line.strip()
        if line:
            program, timeout = line.split("=")
            declared[program] = float(timeout)

listing = subprocess.run([ctest, "--test-dir", build, "-N", "--show-only=json-v1"],
                         check=True, capture_output=True, text=True).stdout
faults = []
seen = set()
for test in json.loads(listing)["tests"]:
    props = {p["name"]: p["value"] for p in test.get("properties", [])}
    made_up = [name for name in props if "=" in name]
    if made_up:
        faults.append(f"{test['name']}: made-up properties {made_up}")
    program = os.path.basename(test.get("command", [""])[0])
    if program in declared:
        seen.add(program)
        if props.get("TIMEOUT") != declared[program]:
            faults.append(f"{test['name']}: TIMEOUT {props.get('TIMEOUT')}, declared {declared[program]:g}")
    elif "TIMEOUT" not in props:
        faults.append(f"{test['name']}: no TIMEOUT")
missing = sorted(set(declared) - seen)
if missing:
    faults.append(f"programs with no test listed: {missing}")
for fault in faults[:40]:
    print(fault)
print(f"{len(seen)} programs checked, {len(faults)} faults")
sys.exit(1 if faults else 0)
