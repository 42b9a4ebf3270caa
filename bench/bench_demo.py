"""The demo, stage by stage."""

import re
import subprocess
import sys
import tempfile

from harness import ROOT, report

with tempfile.TemporaryDirectory() as folder:
    command = [sys.executable, ROOT / "examples" / "scan_to_surface.py", "--output", folder]
    output = subprocess.run(command, check=True, capture_output=True, text=True).stdout

stages = {name: float(time) for name, time in re.findall(r"^(.+?) +([\d.]+) s$", output, re.M)}
for name, seconds in stages.items():
    report(name, seconds, "s")
report("from a scan of 50,000 points to files and a picture", sum(stages.values()), "s", at_most=60)
