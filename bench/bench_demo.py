"""The demo, stage by stage, as the loader picks the hot loops' instruction set."""

from harness import demo_stages, processor, report, runnable_clones

stages = demo_stages()
for name, seconds in stages.items():
    report(name, seconds, "s")
report(f"from a scan of 50,000 points to files and a picture, on {processor()[0]}, "
       f"{runnable_clones()[-1]}", sum(stages.values()), "s", at_most=10)
