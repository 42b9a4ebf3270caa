"""Every function, method, attribute, property and signal of the viewer, with each argument spoilt
in turn, on an object that is part of a scene. The scene is drawn and picked afterwards.

All of them are found by introspection. A new one needs nothing here unless it refuses the arguments
that `Stage.candidates` offers, and then the test says so.
"""

import functools
import inspect
import itertools
import operator
import re

import numpy as np
import pytest
import tovel2
from gi.repository import Gdk, GdkPixbuf, GLib, GObject, Pango

import hostile
from hostile import RAISED, attempt
from viewer.support import Probe, drag, draw_params

pytestmark = pytest.mark.filterwarnings("ignore")

SIZE = 32
WHOLE_VIEW = np.array([0, 0, SIZE, SIZE])
BUILTIN = type(tovel2.style_root)

FUNCTIONS = [name for name, value in vars(tovel2).items() if isinstance(value, BUILTIN)]
CLASSES = [value for value in vars(tovel2).values()
           if inspect.isclass(value) and issubclass(value, (GObject.Object, GObject.GBoxed))]
OBJECT_CLASSES = [cls for cls in CLASSES if issubclass(cls, GObject.Object)]

# Patterns for the start of a method's name.
SHAPE_DEPENDENT = r"draw|handle_|get_handle_|selected|\w*find|set_pose|set_origin$"
DRAWING = r"draw_(?!to_)|end$|line$|grip$|vertex$"  # as is whatever takes `params`
QUERIES = r"get_|is_|handle_|\w*_to_|read_|pick|per_context|\w*item_install"  # nothing to redraw

# Four of everything, so that any array goes with any other.
POINTS = np.array([(1, 1, 1), (1, -1, -1), (-1, 1, -1), (-1, -1, 1)], float)
FACES = np.array([(0, 1, 2), (0, 3, 1), (0, 2, 3), (1, 3, 2)])
VECTOR = np.array([0.2, 0.4, 0.6])
BOX = np.array([[-1.0] * 3, [1.0] * 3])
PIXELS = np.arange(48, dtype=np.uint8).reshape(4, 4, 3)

# Values that may work, by the whole keyword or property name. Failing those, 1 is tried.
PLAIN_CANDIDATES = {
    r"vertices|locations|\w*normals|object|screen": [POINTS, VECTOR],
    r"tris|faces": [FACES],
    r"quads": [np.array([(0, 1, 2, 3)])],
    r"segments": [FACES[:, :2].copy()],
    r"\w+_lengths": [np.array([2, 2])],
    r"n_\w+|length|width|height": [4],
    r"\w*texcoords|per_point_radius": [np.linspace(0.1, 1, 4)],
    r"\w*colours": [np.full((4, 4), 0.5)],
    r"\w*colour|alt_rgba|centre|origin|point\d?|vertex|\w+_position|(top|bottom)_\w+": [VECTOR],
    r"\w*orient\w*|matrix|pose": [np.eye(4)],
    r"\w*box": [BOX],
    r"rect": [WHOLE_VIEW],
    r"data": [PIXELS[0], np.array([(0, 0), (9, 0), (9, 9), (-3, 0.0)]), PIXELS.tobytes() * 2],
    r"format": [tovel2.TEXTURE_RGB, PIXELS],
    r"is_smooth": [0],
    r"builtin_name": ["jet"],
    r"key": ["Plane.colour"],
    r"\w*name\w*|string|markup|description|extension|label_.|[xyz]": [tovel2.DRAG_ROTATE, "a"],
    r"default_value|value": [VECTOR],
    r"index|part|handle": [0],
    r"end_marker": [-3],
    r"end_polygon_marker": [-2],
    r"seconds_to_run": [1e-3],
    r"rotation": [90],
    r"u": [SIZE // 2, b"a"],
    r"v": [SIZE // 2],
}

# Methods that give a new instance something to show, in the classes that have them.
CONTENT_METHODS = ["append", "set_border", "set_corners", "set_labels", "set_show_grid",
                   "set_show_ticks", "set_string", "set_texture", "set_to_defaults"]


def draw_markers(renderer, params):
    renderer.begin(params)
    renderer.vertex(VECTOR)
    renderer.end(params)


def draw_grips(renderer, params):
    renderer.begin(params.context.get_style(), params)
    renderer.grip(9, 9)
    renderer.line(9, 9, 20, 20)
    renderer.end()


RENDERINGS = {
    tovel2.ArrowRenderer: lambda renderer, params: renderer.draw(params=params),
    tovel2.CurveRenderer: lambda renderer, params: renderer.draw_segment(*POINTS),
    tovel2.EditRenderer: draw_grips,
    tovel2.HandleRenderer: draw_markers,
}


def new_pixbuf(width=4, height=4):
    pixbuf = GdkPixbuf.Pixbuf.new(GdkPixbuf.Colorspace.RGB, False, 8, width, height)
    pixbuf.fill(0x80808080)
    return pixbuf


def members(cls):
    """A class's methods and attributes, with the inherited ones that may act differently in it."""
    return {name: value for base in reversed(cls.__mro__) if base.__module__ == "tovel2"
            for name, value in vars(base).items()
            if isinstance(value, BUILTIN) or inspect.isgetsetdescriptor(value)
            if not name.startswith("__")
            if base is cls or base is not tovel2.Shape or re.match(SHAPE_DEPENDENT, name)}


def keywords(function):
    return re.findall(r"\w+", function.__doc__)[1:]


def constructor_keywords(cls):
    return keywords(cls.__init__) if isinstance(cls.__init__, BUILTIN) else []


def spoilt_instances(cls):
    """Instances whose `__init__` never ran, was passed over, or that have been disposed of."""
    yield cls.__new__(cls)
    if cls in OBJECT_CLASSES and not cls.__gtype__.is_abstract():
        yield GObject.new(cls)
        disposed = GObject.new(cls)
        disposed.run_dispose()
        yield disposed


class Stage:
    """A scene in which objects take part, and the objects that calls need as arguments."""

    def __init__(self):
        self.subject = self.log = None
        self.open()
        self.pbuffer.destroy()
        self.stale_records = list(self.records.values())
        self.open()

    def open(self):
        self.pbuffer = tovel2.Pbuffer(SIZE, SIZE)
        self.context = self.pbuffer.context
        self.clear()
        self.records = self.capture_records()

    def clear(self):
        self.context.remove_all_shapes()
        self.context.set_camera(tovel2.Camera())
        self.context.set_slicer(tovel2.Slicer())
        self.context.set_style(tovel2.Style())
        self.context.set_bindings(self.make(tovel2.Bindings))
        style = self.context.get_style()
        for name in ("edge_visible", "vertex_visible", "slice_show_line", "slice_show_face"):
            getattr(style, "set_" + name)(True)
        self.mesh = tovel2.Mesh(POINTS, tris=FACES)

    def still_works(self):
        """Whether it draws in silence, which it may not after `freeze` or a lone `begin`."""
        self.clear()
        before = len(self.log.messages)
        return self.within_frame(lambda: None) and len(self.log.messages) == before

    def capture_records(self):
        """Python cannot construct the records, only keep those that it is handed."""
        records = []
        handlers = [self.context.connect(signal, lambda _, command: records.append(command))
                    for signal in ("mouse-drag-start-command", "key-command")]
        self.context.add_shape(self.mesh)
        self.context.reset_camera()
        drag(self.context, (9, 9), (20, 20))
        self.context.event_key_press(0, 0, Gdk.KEY_Left)
        for handler in handlers:
            self.context.disconnect(handler)
        self.context.remove_shape(self.mesh)
        params = draw_params(self.context)
        records += [params, self.mesh.find_point(WHOLE_VIEW, params)[0]]
        return {type(record): record for record in records}

    def find_item(self):
        """One of the subject's own, if it has any."""
        shape = self.subject if isinstance(self.subject, tovel2.Shape) else self.mesh
        items = shape.find_point(WHOLE_VIEW, self.records[tovel2.DrawParams])
        return items[-1] if items else self.records[tovel2.FindItem]

    def candidates(self, keyword):
        objects = {
            "context|dest|GObject": lambda: [self.context],
            "params": lambda: [self.records[tovel2.DrawParams]],
            "find|previous_level": lambda: [self.find_item()],
            r"command|Tovel\w+Command": lambda: [self.records[tovel2.MouseCommand],
                                                 self.records[tovel2.KeyCommand]],
            "shape|self|TovelShape": lambda: [self.subject, self.mesh],
            "camera|camera_lock": lambda: [tovel2.Camera()],
            "slicer": lambda: [self.context.get_slicer()],
            "style|update": lambda: [tovel2.Style()],
            "bindings": lambda: [tovel2.Bindings()],
            "colourmap": lambda: [tovel2.Colourmap("hot")],
            "axes": lambda: [tovel2.Axes()],
            r"\w*cursor": lambda: [tovel2.Cursor(tovel2.CURSOR_HAND)],
            "texture": lambda: [self.make(tovel2.Texture2d)],
            "pixbuf|GdkPixbuf": lambda: [new_pixbuf()],
            "font": lambda: [Pango.FontDescription("Sans 8")],
            "GdkRectangle": lambda: [Gdk.Rectangle(0, 0, 9, 9)],
            "gdk_window": lambda: [Gdk.Screen.get_default().get_root_window()],
        }
        found = [make() for pattern, make in objects.items() if re.fullmatch(pattern, keyword)]
        found += [values for pattern, values in PLAIN_CANDIDATES.items()
                  if re.fullmatch(pattern, keyword)]
        return [*itertools.chain(*found), 1]

    def good_arguments(self, function, names):
        """The first candidates that `function` takes."""
        for arguments in itertools.product(*map(self.candidates, names)):
            try:
                function(*arguments)
            except NotImplementedError:
                pass
            except (TypeError, ValueError, IndexError, GLib.GError):
                continue
            return arguments
        assert not names, f"no candidates suit {function} with {names}"
        return ()

    def make(self, cls):
        """An instance with something to show."""
        ready = {
            tovel2.Context: lambda: self.context,
            tovel2.Pbuffer: lambda: self.pbuffer,
            tovel2.Selection: self.context.get_selection,
            tovel2.Glinfo: self.context.get_glinfo,
            tovel2.Texture2d: lambda: tovel2.texture2d_new_from_array(PIXELS, 0, True),
            tovel2.Pixels: lambda: self.make(tovel2.Text),
            tovel2.VShape: lambda: self.make(tovel2.Points),
            tovel2.SlicerShape: self.context.get_slicer().create_shape,
        }
        if cls in ready:
            return ready[cls]()
        if issubclass(cls, GObject.GBoxed):
            return cls() if cls is tovel2.Rgba else self.records.get(cls) or cls.__new__(cls)
        instance = cls(*self.good_arguments(cls, constructor_keywords(cls)))
        for name in filter(vars(cls).__contains__, CONTENT_METHODS):
            method = getattr(instance, name)
            self.good_arguments(method, keywords(method))
        return instance

    def enter(self, cls):
        """A new subject of that class, in a cleared scene that uses it."""
        if not self.still_works():
            self.pbuffer.destroy()
            self.open()
        self.subject = self.make(cls)
        self.show(self.subject)
        return self.subject

    def show(self, subject):
        """Makes the scene one that depends on `subject`."""
        context, cls, shape = self.context, type(subject), self.mesh
        if isinstance(subject, tovel2.Shape):
            shape = subject
        elif cls in (tovel2.Camera, tovel2.Slicer, tovel2.Style, tovel2.Bindings):
            getattr(context, "set_" + cls.__name__.lower())(subject)
        elif cls is tovel2.Colourmap:
            context.get_style().set_colourmap(subject)
            shape.set_texgen(tovel2.TEXGEN_DEPTH)
        elif cls is tovel2.Texture2d:
            shape = tovel2.ScreenImage(subject)
        elif cls is tovel2.Tiler:
            subject.connect("progress", lambda _, done, total: done > 1)  # a huge image takes long
        elif cls in RENDERINGS:
            shape = Probe(functools.partial(RENDERINGS[cls], subject))
        context.remove_all_shapes()
        context.add_shape(shape)
        context.get_selection().select(shape, 0)

    def exercise(self):
        self.context.changed()
        self.context.event_expose()
        self.context.pick(WHOLE_VIEW)
        if isinstance(self.subject, tovel2.Tiler):
            self.subject.draw_to_pixbuf(SIZE, SIZE)
        elif isinstance(self.subject, tovel2.Bindings):
            drag(self.context, (9, 9), (20, 20), modifiers=1)

    def replacements(self, good):
        # Given that text for an enum, PyGObject logs with an exception set, which derails `log`.
        yield from (new for new in hostile.replacements(good) if new is not hostile.UNENCODABLE)
        yield self.subject
        if isinstance(good, (GObject.Object, GObject.GBoxed)):
            yield from spoilt_instances(type(good))
            yield from self.stale_records

    def within_frame(self, action):
        """Calls `action()` as a shape's drawing method, and tells whether it came to that."""
        pending = [action]  # once only, since the action may itself draw the scene
        probe = Probe(lambda params: pending and pending.pop()())
        self.context.add_shape(probe)
        self.context.event_expose()
        self.context.remove_shape(probe)
        return not pending

    def sweep(self, function, good, draw_each=True):
        for arguments in hostile.variations(good, self.replacements):
            if attempt(function, *arguments) is not RAISED and draw_each:
                self.exercise()
        if not draw_each:
            self.exercise()

    def sweep_builtin(self, function):
        name, names = function.__name__, keywords(function)
        good = self.good_arguments(function, names)
        if name == "benchmark":  # runs for as long as it is told to
            for seconds in (None, 0, -1, np.nan, -np.inf):
                attempt(function, seconds)
        elif "params" in names or re.match(DRAWING, name):
            calls = list(hostile.variations(good, self.replacements)) + [good]
            self.within_frame(lambda: [attempt(function, *arguments) for arguments in calls])
            self.sweep(function, good, draw_each=False)
        else:
            self.sweep(function, good, draw_each=not re.match(QUERIES, name))


@pytest.fixture(scope="module")
def shared_stage():
    stage = Stage()
    yield stage
    stage.pbuffer.destroy()


@pytest.fixture
def stage(shared_stage, log):
    shared_stage.log = log
    with hostile.confined():
        yield shared_stage
        shared_stage.enter(tovel2.Mesh)
    assert not [message for message in log.messages if message.startswith("SystemError")]
    log.messages.clear()


def test_functions(stage):
    for name in FUNCTIONS:
        stage.enter(tovel2.Mesh)
        stage.sweep_builtin(showing_result(stage, getattr(tovel2, name)))


def showing_result(stage, function):
    """The function, followed by making what it returns the subject of the scene."""
    @functools.wraps(function, updated=())
    def call(*arguments, **properties):
        result = function(*arguments, **properties)
        if isinstance(result, (tovel2.Shape, tovel2.Texture2d, tovel2.Colourmap)):
            stage.show(result)
        return result

    return call


@pytest.mark.parametrize("cls", CLASSES)
def test_constructor(stage, cls):
    stage.enter(tovel2.Mesh)
    names = constructor_keywords(cls)
    good = stage.good_arguments(cls, names) if names else (1,) * 4
    stage.sweep(showing_result(stage, cls), good)


@pytest.mark.parametrize("cls", CLASSES)
def test_members(stage, cls):
    repr(stage.enter(cls))
    for name, member in members(cls).items():
        subject = stage.enter(cls)
        if isinstance(member, BUILTIN):
            stage.sweep_builtin(getattr(subject, name))
        else:
            attempt(getattr, subject, name)
            attempt(setattr, subject, name, None)
            attempt(delattr, subject, name)


@pytest.mark.parametrize("cls", CLASSES)
def test_members_of_spoilt_instances(stage, cls):
    spoilt = list(spoilt_instances(cls))
    if cls is tovel2.Context:
        unrealized = tovel2.GtkWidget()
        spoilt += [unrealized.context, stage.stale_records[0].context]
    for name, member in members(cls).items():
        subject = stage.enter(cls)
        if isinstance(member, BUILTIN):
            good = stage.good_arguments(getattr(subject, name), keywords(member))
            call = operator.methodcaller(name, *good)
        else:
            call = operator.attrgetter(name)
        for instance in spoilt:
            attempt(call, instance)
    for instance in spoilt:
        attempt(repr, instance)
        attempt(stage.show, instance)
        stage.exercise()


@pytest.mark.parametrize("cls", OBJECT_CLASSES)
def test_properties(stage, cls):
    for spec in GObject.list_properties(cls):
        if spec.owner_type != cls.__gtype__:
            continue
        subject = stage.enter(cls)
        good = stage.candidates(spec.name.replace("-", "_"))[:1]
        if spec.flags & GObject.ParamFlags.CONSTRUCT_ONLY:
            make = showing_result(stage, GObject.new)
            stage.sweep(lambda value: make(cls, **{spec.name: value}), good)
        elif spec.flags & GObject.ParamFlags.WRITABLE:
            is_switch = spec.value_type == GObject.TYPE_BOOLEAN  # takes anything, to two effects
            stage.sweep(functools.partial(subject.set_property, spec.name), good, not is_switch)
        for instance in (subject, *spoilt_instances(cls)):
            attempt(instance.get_property, spec.name)
            attempt(instance.set_property, spec.name, *good)


@pytest.mark.parametrize("cls", OBJECT_CLASSES)
def test_signals(stage, cls):
    for base in filter(OBJECT_CLASSES.__contains__, cls.__mro__):
        for name in GObject.signal_list_names(base):
            emit = functools.partial(stage.enter(cls).emit, name)
            types = [gtype.name for gtype in GObject.signal_query(name, base).param_types]
            stage.sweep(emit, stage.good_arguments(emit, types), draw_each=False)
