"""Draws a mesh with axes, rings and points into a PNG file, with `tovel2`. It needs an X
display."""

import numpy as np
import tovel2
from gi.repository import GdkPixbuf, GLib, Pango

WIDTH, HEIGHT = 800, 600  # of each view
BAND = 34  # pixels at the top and at the foot of each view, for its title and its legend
TILT = 0.45  # radians from the scan's thinnest axis towards its middle one, so that depth shows
SHOWN_POINTS = 8000
MARGIN = 1.3  # room around the axes' box for their numbers and names, and for perspective
TICK_PIXELS = 40  # the least distance between two numbers along an axis
EDGE_PIXELS = 60  # the least length on the screen of an axis that has numbers
FONT = "Sans 10"
LINE_PIXELS = 16  # about the height of a line of the font
LABEL_GAP = 8  # pixels from an edge of the box to the numbers beside it
APART = 10  # pixels at least between two numbers, so that each is read as one
MINUS = "\u2212"

FACE, INSIDE = (0.62, 0.68, 0.74), (0.55, 0.35, 0.2)
POINTS, RINGS = (1.0, 0.8, 0.2), (1.0, 0.55, 0.1)
AXIS_NAMES = ("x", "y", "z")
AXIS_COLOURS = ((1, 0.5, 0.5), (0.5, 1, 0.5), (0.6, 0.6, 1))  # paler than the axes' lines
TEXT = (0.88, 0.9, 0.93)


def ring_lines(rings):
    """Closed loops through the points of `rings`, which is (rings, angles, 3)."""
    here = np.arange(rings[..., 0].size).reshape(rings.shape[:2])
    segments = np.stack([here, np.roll(here, -1, axis=1)], axis=-1)
    lines = tovel2.Lines(rings.reshape(-1, 3), segments.reshape(-1, 2))
    lines.set_draw_as_cylinders(True)
    lines.set_cylinder_radius(np.ptp(rings, axis=(0, 1)).max() / 500)
    lines.get_style().set_line_colour(RINGS)
    return lines


def frame(camera, box):
    """Centres the camera on the box as it is seen, and widens its view until all of it fits
    between the bands for the title and the legend.

    The camera keeps a circle of its radius in view, and the picture is wider than it is tall, so
    the radius is the larger of the seen height and the seen width scaled to the height.
    """
    low, high = box
    across = np.asarray(camera.get_orient_matrix()).reshape(4, 4)[:3, :2]  # its x and y axes
    seen = corners_of(box) @ across
    middle = (seen.min(axis=0) + seen.max(axis=0)) / 2
    half = (seen.max(axis=0) - seen.min(axis=0)) / 2
    depth = camera.get_view_vector() @ ((low + high) / 2)
    camera.set_centre(across @ middle + depth * np.asarray(camera.get_view_vector()))
    camera.set_radius(MARGIN * max(half[1], half[0] * HEIGHT / WIDTH) * HEIGHT /
                      (HEIGHT - 2 * BAND))


def corners_of(box):
    low, high = box
    return np.array([[(low, high)[(k >> axis) & 1][axis] for axis in range(3)] for k in range(8)])


def broad_side(points):
    """The direction from which the points show the most of themselves: near their thinnest
    principal axis, tilted a little towards the middle one. A sheet is seen face on, a limb from its
    side."""
    centred = points - points.mean(axis=0)
    _, _, axes = np.linalg.svd(centred[:: max(1, len(centred) // 20000)], full_matrices=False)
    return np.cos(TILT) * axes[2] + np.sin(TILT) * axes[1]


def angles_towards(camera, direction):
    """The azimuth and elevation, to a degree, whose view vector is nearest `direction`."""
    best = None
    for azimuth in range(-179, 181, 3):
        for elevation in range(-87, 88, 3):
            camera.set_orient_azel(azimuth, elevation)
            match = float(np.dot(camera.get_view_vector(), direction))
            if best is None or match > best[0]:
                best = match, azimuth, elevation
    return best[1:]


def round_step(least):
    """The least of 1, 2 and 5 times a power of ten that is at least `least`."""
    power = 10.0 ** np.floor(np.log10(least))
    return next(power * factor for factor in (1, 2, 5, 10) if power * factor >= least)


def tick_text(value, step):
    """A number among others `step` apart, to the digits that tell them apart: with a point
    from 1e-4 to 1e7, and with a power of ten beyond."""
    power = int(np.floor(np.log10(step) + 1e-9))
    largest = max(abs(value), step)
    if value == 0:
        text = "0"
    elif step >= 1e-4 and largest < 1e7:
        text = f"{abs(value):.{max(0, -power)}f}"
    else:
        text = f"{abs(value):.{max(0, int(np.floor(np.log10(largest))) - power)}e}"
    return (MINUS + text) if value < 0 and float(text) != 0 else text


def text_size(text, markup=False):
    """The width and height in pixels of `text` in the viewer's font."""
    make = tovel2.font_texture_from_markup if markup else tovel2.font_texture_from_string
    return np.array(make(text, Pango.FontDescription.from_string(FONT)).get_size(), float)


def new_text(text, colour, align, anchor, markup=False):
    shape = tovel2.text_new_with_screen_position("", align[0], align[1], 0, 0,
                                                 int(round(anchor[0])), int(round(anchor[1])))
    if markup:
        shape.set_markup(text)
    else:
        shape.set_string(text)
    shape.get_style().set_text_colour(colour)
    shape.get_style().set_font(Pango.FontDescription.from_string(FONT))
    return shape


class Labels:
    """Texts laid over a view: free ones, and ones beside points of the scene, pushed away from
    the box's middle on the screen and left out where they would cover one laid before them or
    leave the room between the title and the legend."""

    def __init__(self, context, box):
        self.context, self.taken, self.texts = context, [], []
        self.middle = self.screen(corners_of(box)).mean(axis=0)

    def screen(self, points):
        return np.asarray(self.context.object_to_screen_array(np.asarray(points, float)))[:, :2]

    def line(self, parts, anchor, xalign):
        """Texts, each (text, colour, markup), one after another on a line whose anchor lies
        `xalign` of the way along it."""
        sizes = [text_size(text, markup)[0] for text, _, markup in parts]
        left = anchor[0] - xalign * (sum(sizes) + 6 * (len(parts) - 1))
        for (text, colour, markup), width in zip(parts, sizes):
            self.texts.append(new_text(text, colour, (0, 0.5), (left, anchor[1]), markup))
            left += width + 6

    def beside(self, text, colour, place, outward, gap=LABEL_GAP):
        """`text` beside the screen point `place`, `gap` pixels towards `outward`."""
        outward = outward / max(np.linalg.norm(outward), 1e-9)
        size = text_size(text) + 2
        # The text's point nearest `place` follows `outward`: its alignment does.
        align = 0.5 - 0.5 * np.clip(outward * 1.5, -1, 1)
        anchor = place + gap * outward
        low = anchor - align * size
        high = low + size
        if low[0] < 2 or low[1] < BAND or high[0] > WIDTH - 2 or high[1] > HEIGHT - BAND:
            return False
        if any((low < other[1] + APART).all() and (other[0] < high + APART).all()
               for other in self.taken):
            return False
        self.taken.append((low, high))
        self.texts.append(new_text(text, colour, align, anchor))
        return True


def outermost_edge(labels, box, axis):
    """The two ends of the edge along `axis` that lies farthest out on the screen, and its
    direction away from the box's middle there, across the edge."""
    low, high = box
    best = None
    for first in (low, high):
        for second in (low, high):
            ends = np.array([low, high], float)
            others = [k for k in range(3) if k != axis]
            ends[:, others[0]], ends[:, others[1]] = first[others[0]], second[others[1]]
            seen = labels.screen(ends)
            along = seen[1] - seen[0]
            out = seen.mean(axis=0) - labels.middle
            if np.linalg.norm(along) > 0:
                out -= along * (out @ along) / (along @ along)
            if best is None or np.linalg.norm(out) > best[0]:
                best = np.linalg.norm(out), ends, seen, out
    return best[1:]


def tick_step(low, high, seen):
    """The round step between numbers from `low` to `high` along an edge seen from `seen[0]`
    to `seen[1]` on the screen: far enough apart that the numbers, laid beside it, stand apart
    along it."""
    pixels = np.linalg.norm(seen[1] - seen[0])
    across = np.abs(seen[1] - seen[0]) / pixels
    step = round_step((high - low) * TICK_PIXELS / pixels)
    widest = max(text_size(tick_text(value, step)) @ across for value in (low, high))
    return round_step((high - low) * max(TICK_PIXELS, widest + 2 * APART) / pixels)


def add_axes_numbers(labels, box):
    """Round numbers along the outermost edge of the box along each axis, in the axis's colour,
    and the axis's name beside its middle. Where numbers would crowd, those nearer the box's
    corners, which the edges of other axes share, give way."""
    names, numbers = [], []
    for axis in range(3):
        ends, seen, out = outermost_edge(labels, box, axis)
        pixels = np.linalg.norm(seen[1] - seen[0])
        low, high = ends[0][axis], ends[1][axis]
        if pixels < EDGE_PIXELS or not high > low:
            continue
        colour = AXIS_COLOURS[axis]
        names.append((AXIS_NAMES[axis], colour, (seen[0] + seen[1]) / 2, out))
        step = tick_step(low, high, seen)
        for value in np.arange(np.ceil(low / step), np.floor(high / step) + 1) * step:
            share = (value - low) / (high - low)
            numbers.append((min(share, 1 - share) * pixels, tick_text(value, step), colour,
                            seen[0] + share * (seen[1] - seen[0]), out))
    for name, colour, place, out in names:
        labels.beside(name, colour, place, out, gap=LABEL_GAP + 2 * LINE_PIXELS + APART)
    for _, text, colour, place, out in sorted(numbers, key=lambda number: -number[0]):
        labels.beside(text, colour, place, out)


def render(context, direction, box, texts):
    """The view from `direction`, with the box's numbers and `texts` laid over it, each a line
    (parts, u, v, xalign) as `Labels.line` takes it."""
    camera = context.get_camera()
    camera.set_orient_azel(*angles_towards(camera, direction))
    frame(camera, box)
    context.event_expose()  # for the projection that places the numbers
    labels = Labels(context, box)
    for parts, u, v, xalign in texts:
        labels.line(parts, (u, v), xalign)
    add_axes_numbers(labels, box)
    for text in labels.texts:
        context.add_shape(text)
    context.event_expose()
    picture = context.capture_pixbuf(False)
    for text in labels.texts:
        context.remove_shape(text)
    return picture


def fitted(title, width):
    """The title in bold, shortened at its start, where a long file name begins it, to be no
    wider than `width` pixels."""
    cut = 0
    while True:
        text = title if cut == 0 else "\u2026" + title[cut:]
        markup = f"<b>{GLib.markup_escape_text(text)}</b>"
        if cut >= len(title) or text_size(markup, True)[0] <= width:
            return markup
        cut += 4


def legends(caption, shown, count, rings):
    """The lines over each view: a title at the top, and at the foot what the marks are and in
    which units the axes' numbers are."""
    caption = caption or {}
    title = fitted(caption.get("title", "A mesh and its points"), WIDTH - 24)
    units = caption.get("units", "the points' own coordinates")
    marks = []
    if count:
        marks += [("\u25cf", POINTS, False),
                  (f"the scan's points ({shown:,} of {count:,})   ", TEXT, False)]
    if rings is not None:
        marks += [("\u25ef", RINGS, False), ("rings of radii.txt   ", TEXT, False)]
    marks += [("\u25a0", FACE, False), ("the mesh's outside   ", TEXT, False),
              ("\u25a0", INSIDE, False), ("its inside, where it shows", TEXT, False)]
    foot = HEIGHT - BAND / 2
    return ([([(title, TEXT, True)], 12, BAND / 2, 0), (marks, 12, foot, 0)],
            [([("seen from the opposite side", TEXT, False)], WIDTH - 12, BAND / 2, 1),
             ([(f"axes: {units}", TEXT, False)], WIDTH - 12, foot, 1)])


def save_picture(path, points, tris, rings, scan=None, caption=None):
    """The mesh, with its rings and the scan's points over it, from two opposite sides, side by
    side, in the box round them, with a title, a legend and the axes' numbers; `caption`, a dict,
    may give the `title` and the `units` of the numbers. The inside of the mesh, where it shows,
    is brown."""
    mesh = tovel2.Mesh(points, tris=tris)
    style = mesh.get_style()
    style.set_face_colour(FACE)
    style.set_backface_mode(tovel2.BACKFACE_SEPARATE)
    style.set_backface_separate_colour(INSIDE)
    everything = points if scan is None else np.vstack([points, scan])
    box = [everything.min(axis=0), everything.max(axis=0)]
    axes = tovel2.Axes()
    axes.set_is_auto(False)
    axes.set_manual_bbox(box)
    axes.set_bbox(box)  # which the camera's depth range then holds

    pbuffer = tovel2.Pbuffer(WIDTH, HEIGHT)
    context = pbuffer.context
    context.get_style().set_background_colour((0.1, 0.11, 0.15))
    shapes = [mesh, axes]
    if rings is not None:
        shapes.append(ring_lines(rings))
    shown = 0
    if scan is not None:
        shown_points = scan[:: max(1, len(scan) // SHOWN_POINTS)]
        shown = len(shown_points)
        dots = tovel2.Points(shown_points)
        dots.get_style().set_point_colour(POINTS)
        dots.get_style().set_point_size(2)
        shapes.append(dots)
    for shape in shapes:
        context.add_shape(shape)
    context.reset_camera()
    side = broad_side(points if scan is None else scan)
    texts = legends(caption, shown, 0 if scan is None else len(scan), rings)
    views = [render(context, towards, box, words) for towards, words in zip((side, -side), texts)]
    pbuffer.destroy()

    both = GdkPixbuf.Pixbuf.new(GdkPixbuf.Colorspace.RGB, False, 8, WIDTH * len(views), HEIGHT)
    for number, view in enumerate(views):
        view.copy_area(0, 0, WIDTH, HEIGHT, both, number * WIDTH, 0)
    both.savev(str(path), "png", [], [])
