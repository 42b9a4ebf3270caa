#!/usr/bin/python3
"""The viewer's core: the cost of frames, of front-only redraws and of tiled rendering."""

from harness import ROOT, report, run_program


def main():
    if not (ROOT / "build" / "release" / "bench" / "scene").exists():
        print("  the viewer is not built")
        return
    figures = run_program("scene")
    report("frame of 1,000 shapes / frame of 100",
           figures["frame_1000"] / figures["frame_100"], at_most=12, promise="in step")
    report("frame of 1,000 shapes", 1e3 * figures["frame_1000"], "ms")
    report("allocations in 4,000 style lookups", figures["style_allocations"], "", at_most=0,
           promise="viewer")
    report("front-only redraw over 100,000 quads / over one",
           figures["front_100000"] / figures["front_1"], at_most=1.5, promise="viewer")
    report("memory to tile 4,000 x 4,000 pixels / the image and one tile",
           figures["tiling_bytes"] / figures["image_and_tile_bytes"], at_most=1,
           promise="viewer")


if __name__ == "__main__":
    main()
