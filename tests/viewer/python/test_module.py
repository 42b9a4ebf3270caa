"""Start-up, and the conventions that every class of the module shares."""

import inspect
import os
import subprocess
import sys
import textwrap

import pytest
import tovel2
from gi.repository import GObject, Gtk
from viewer.support import exactly

OBJECT_CLASSES = [cls for cls in vars(tovel2).values()
                  if isinstance(cls, type) and issubclass(cls, GObject.Object)]


def run_python(code, **environment):
    """Runs `code` in a new interpreter with warnings as errors; it must succeed in silence."""
    result = subprocess.run([sys.executable, "-W", "error", "-c", textwrap.dedent(code)],
                            env=os.environ | environment, capture_output=True, text=True)
    assert (result.returncode, result.stderr) == (0, "")


def test_classes_and_constants():
    assert tovel2.__version__ == "2.5.0 (r2761)"
    assert tovel2.GtkWidget.__bases__ == (Gtk.DrawingArea, tovel2.Drawable)
    assert tovel2.SlicerShape.__bases__ == tovel2.PyShape.__bases__ == (tovel2.Shape,)
    for constant, cls, value in [(tovel2.UP_Z, tovel2.Up, 1), (tovel2.MOD_ALT, tovel2.Modifier, 4),
                                 (tovel2.CURSOR_IS_PIXBUF, tovel2.CursorName, -1)]:
        assert isinstance(constant, cls) and constant == value
    assert tovel2.CLICK_SELECT_ONE == tovel2.command_name_try_string("click_select-one") != 0
    assert tovel2.is_command_name(tovel2.command_name_from_string("made-later")) is True
    assert not hasattr(tovel2, "MADE_LATER")
    assert set(tovel2._win32_get_version()) == {"platform", "major", "minor", "build", "sp"}


def test_the_interpreter_may_exit_while_a_daemon_thread_is_in_a_call():
    run_python("""
        import threading, time, tovel2
        class Slow:
            def __float__(self):
                time.sleep(0.001)
                return 1.0
        def work(camera):
            while True:
                camera.set_radius(Slow())
        threading.Thread(target=work, args=[tovel2.Camera()], daemon=True).start()
        time.sleep(0.05)
    """)


def test_without_a_display_only_the_drawables_fail():
    run_python("""
        import tovel2
        from gi.repository import GLib
        tovel2.Camera().set_radius(2)
        try:
            tovel2.Pbuffer(10, 10)
        except GLib.GError as error:
            assert error.code == tovel2.PBUFFER_ERROR_NOVIEW
            try:
                tovel2.GtkWidget()
            except RuntimeError:
                raise SystemExit(0)
        raise SystemExit(1)
    """, DISPLAY="")


def test_without_numpy_values_are_tuples_and_the_failure_is_remembered():
    run_python("""
        import sys
        sys.modules["numpy"] = None
        import tovel2
        shape = tovel2.Shape()
        shape.set_bbox([(0, 1, 2), (3, 4, 5)])
        assert shape.get_bbox() == ((0, 1, 2), (3, 4, 5))
        shape.set_pose([(1, 2, 3), (4, 5, 6), (7, 8, 0)])
        assert shape.get_pose() == ((1, 2, 3, 0), (4, 5, 6, 0), (7, 8, 0, 0), (0, 0, 0, 1))
        del sys.modules["numpy"]
        try:
            tovel2.Colourmap("jet")
        except ImportError:
            raise SystemExit(0)
        raise SystemExit(1)
    """)


def test_a_scene_that_still_holds_python_objects_exits_cleanly():
    run_python("""
        import tovel2
        class Own(tovel2.Shape):
            def do_selected(self, part, context, selected):
                pass
        pbuffer, shape = tovel2.Pbuffer(10, 10), Own()
        pbuffer.context.add_shape(shape)
        pbuffer.context.get_selection().select(shape, 0)
        texture = tovel2.texture2d_new_from_data(b"x", tovel2.TEXTURE_ALPHA, False, 1, 1, 1)
        shape.per_context_set(pbuffer.context, 1, texture)
    """)


def test_argument_errors_name_the_method_and_leave_the_library_alone(context):
    camera, slicer, style = tovel2.Camera(), tovel2.Slicer(), tovel2.Style()
    camera.connect("changed", lambda *_: pytest.fail("the library was called"))
    for call, text in [
        (lambda: tovel2.Camera(1), "tovel2.Camera.__init__() takes at most 0 arguments"),
        (lambda: tovel2.Pbuffer(1), "TovelPbuffer.__init__() missing required argument 'height'"),
        (lambda: camera.set_angle(degrees=1), "TovelCamera.set_angle() missing required argument"),
        (lambda: camera.view_context(None), "view_context() argument 1 must be Context"),
        (lambda: camera.reset([(0, 0, 0), (1, 1, 1)], 0.5), "cannot be interpreted as an integer"),
        (lambda: camera.set_up(1.5), "enum"),
        (lambda: tovel2.Cursor(99), "99 is not a TovelCursorName"),
        (lambda: tovel2.Cursor(tovel2.CURSOR_LAST), "22 is not a TovelCursorName"),
        (lambda: tovel2.Cursor(tovel2.CURSOR_IS_PIXBUF), "-1 is not a TovelCursorName"),
        (lambda: camera.draw(tovel2.Rgba()), "params should be a TovelDrawParams"),
        (lambda: camera.key(None), "command should be a TovelKeyCommand"),
        (lambda: slicer.set_camera_lock(slicer), "camera should be a TovelCamera or None"),
        (lambda: style.set_font("Sans 10"), "font should be a PangoFontDescription"),
        (lambda: context.pick(), "function missing required argument 'rect'"),
        (lambda: tovel2.shape_from_id(), "shape_from_id() missing required argument 'id'"),
        (lambda: tovel2.Camera.changed(slicer), "doesn't apply to a 'Slicer' object"),
        (lambda: tovel2.Camera.changed(), "doesn't apply to"),
    ]:
        with pytest.raises(TypeError) as error:
            call()
        assert text in str(error.value)


def test_defaults_keywords_and_results():
    assert [tovel2.Cursor(name).props.name for name in (0, 21)] == [
        tovel2.CURSOR_ARROW, tovel2.CURSOR_SIZE_NWSE]
    camera = tovel2.Camera()
    camera.reset(orient=0, centre=0, bbox=[(2, 2, 2), (4, 6, 6)])
    assert (list(camera.get_centre()), camera.get_radius()) == ([0, 0, 0], 3)
    assert camera.get_orient_azel() == pytest.approx((30, 20))
    assert camera.get_is_perspective() is True
    assert camera.get_up() is tovel2.UP_Y

    bindings = tovel2.Bindings()
    bindings.set_click(2**32 + 1, tovel2.MOD_SHIFT | tovel2.MOD_ALT, tovel2.CLICK_CENTRE)
    assert [bindings.remove_click(1, 5) for _ in range(2)] == [True, False]
    with pytest.raises(NotImplementedError, match=exactly("")):
        bindings.lookup_key(1, anything=2)


@pytest.mark.filterwarnings("ignore::DeprecationWarning")
@pytest.mark.parametrize("cls", OBJECT_CLASSES, ids=lambda cls: cls.__name__)
def test_an_instance_whose_init_never_ran_is_refused(cls, context):
    blank = cls.__new__(cls)
    for name, member in vars(cls).items():
        if name.startswith(("_", "do_", "lookup_", "foreach_")):
            continue
        if inspect.isgetsetdescriptor(member) or type(member) is type(tovel2.style_root):
            with pytest.raises(TypeError, match="not initialized"):
                getattr(blank, name)()
    if issubclass(cls, tovel2.Shape):
        with pytest.raises(TypeError, match="not initialized"):
            context.add_shape(blank)


@pytest.mark.parametrize("cls", [tovel2.Selection, tovel2.Context, tovel2.Glinfo, tovel2.Texture2d,
                                 tovel2.Colourmap, tovel2.Tiler], ids=lambda cls: cls.__name__)
def test_a_bare_instance_gives_neutral_results(cls, log):
    for name, member in vars(cls).items():
        if inspect.isgetsetdescriptor(member):
            getattr(cls(), name)
        elif getattr(member, "__doc__", None) == f"{name}()" and not name.startswith("foreach_"):
            getattr(cls(), name)()
    log.messages.clear()
