#!/usr/bin/python3
"""What the annotations add to a frame of the example's scene, and what their caches save."""

import itertools
import runpy

import tovel2

from harness import ROOT, best_time, report

FRAMES = 10


class Arrows(tovel2.Shape):
    """Draws one long, curved arrow many times; if `restless`, changing it before each."""

    def __init__(self, restless):
        super().__init__()
        self.curvatures = itertools.cycle([270, 271] if restless else [270])
        self.arrow = tovel2.ArrowRenderer()

    def do_draw(self, params):
        for curvature in itertools.islice(self.curvatures, 100):
            self.arrow.set_curvature(curvature)
            self.arrow.draw_scale(scale=0.01, params=params)


def frame_time(context, before_frame=lambda: None):
    def draw_frames():
        for _ in range(FRAMES):
            before_frame()
            context.changed()
            context.event_expose()

    return best_time(draw_frames, repeat=5) / FRAMES


def bench_example(context):
    annotations = runpy.run_path(str(ROOT / "examples" / "view.py"))["build_scene"](context)
    annotated = frame_time(context)
    for shape in annotations:
        shape.hide()
    bare = frame_time(context)
    report("frame of the example's scene, 900 x 700", annotated * 1e3, "ms")
    report("the same without its annotations", bare * 1e3, "ms")
    report("with annotations against without", annotated / bare)


def bench_arrows(context):
    def time_of(shape):
        context.remove_all_shapes()
        context.add_shape(shape)
        return frame_time(context)

    report("100 arrows: unchanged against rebuilt", time_of(Arrows(False)) / time_of(Arrows(True)))


def bench_texts(context):
    context.remove_all_shapes()
    texts = [tovel2.text_new_with_screen_position("", 0, 0, 0, i / 50) for i in range(50)]
    numbers = itertools.count(10000)

    def rewrite():
        for text in texts:
            text.set_string(str(next(numbers)))

    for text in texts:
        context.add_shape(text)
    rewritten = frame_time(context, rewrite)
    report("50 texts: unchanged against rewritten", frame_time(context) / rewritten)


if __name__ == "__main__":
    large, small = tovel2.Pbuffer(900, 700), tovel2.Pbuffer(200, 200)
    bench_example(large.context)
    bench_arrows(small.context)
    bench_texts(small.context)
