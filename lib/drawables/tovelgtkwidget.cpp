/*
 * Puts a scene context into a GTK drawing area: GTK events go in as calls on the context, and the
 * drawable interface offers GL, size, cursor and redraws in return. Initialization creates the
 * context, which the widget holds until finalization; the GL binding exists at most from realize
 * to unrealize, so interface functions must cope without one. Pointer motions are thinned out
 * through a stored latest motion and a timer, and the button and crossing handlers flush that
 * motion before they report their own event.
 */
#include "lib/drawables/tovelgtkwidget.h"

#include "lib/base/tovelowners.h"
#include "lib/base/tovelproperty.h"
#include "lib/drawables/tovelgtkgl.h"
#include "lib/drawables/tovelinit.h"
#include "lib/scene/tovelcontext.h"
#include "lib/scene/tovelcursor.h"
#include "lib/scene/toveldrawable.h"

namespace {

/// Motions that follow one another within this many milliseconds reach the context as one.
constexpr guint32 MOTION_INTERVAL = 25;

constexpr int EVENT_MASK = GDK_POINTER_MOTION_MASK | GDK_BUTTON_MOTION_MASK |
                           GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_KEY_PRESS_MASK |
                           GDK_KEY_RELEASE_MASK | GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK |
                           GDK_SCROLL_MASK;

struct Motion {
    guint32 time;
    TovelModifier state;
    int x, y;
};

}  // namespace

struct TovelGtkWidget::Private {
    tovel::Owned<TovelGtkgl, tovel_gtkgl_destroy> gtkgl;  ///< while realized
    Motion last_motion = {};
    tovel::Timeout motion_delivery;
};

static void init_drawable_iface(TovelDrawableIface* iface);

G_DEFINE_TYPE_WITH_CODE(TovelGtkWidget, tovel_gtk_widget, GTK_TYPE_DRAWING_AREA,
                        G_IMPLEMENT_INTERFACE(tovel_drawable_get_type(), init_drawable_iface))

namespace {

TovelContext* context_of(gpointer widget) { return TOVEL_GTK_WIDGET(widget)->context; }

TovelGtkgl* gtkgl_of(gpointer widget) { return TOVEL_GTK_WIDGET(widget)->priv->gtkgl.get(); }

// Input

TovelModifier modifiers_of(guint state) {
    return TovelModifier((state & GDK_SHIFT_MASK ? guint{TOVEL_MOD_SHIFT} : 0) |
                         (state & GDK_CONTROL_MASK ? guint{TOVEL_MOD_CONTROL} : 0) |
                         (state & GDK_MOD1_MASK ? guint{TOVEL_MOD_ALT} : 0));
}

void deliver_motion(TovelGtkWidget* self) {
    // Stops the timer first: when a motion is delivered directly, a pending timeout would repeat
    // it.
    self->priv->motion_delivery.cancel();
    const auto [time, state, x, y] = self->priv->last_motion;
    tovel_context_event_mouse_move(self->context, time, state, x, y);
}

/// Keeps events in order: a motion that is being held back happened before the present event.
void flush_motion(GtkWidget* widget) {
    TovelGtkWidget* self = TOVEL_GTK_WIDGET(widget);
    if (self->priv->motion_delivery.is_pending()) deliver_motion(self);
}

gboolean on_motion(GtkWidget* widget, GdkEventMotion* event) {
    TovelGtkWidget* self = TOVEL_GTK_WIDGET(widget);
    auto* priv = self->priv;
    // Unsigned subtraction stays right when the 32-bit event time wraps: 5 minus 4294967290 gives
    // 11.
    const guint32 elapsed = event->time - priv->last_motion.time;
    priv->last_motion = {event->time, modifiers_of(event->state), static_cast<int>(event->x),
                         static_cast<int>(event->y)};
    // Take motions at 1000, 1010, 1020 and 1060 ms, the first after a long pause. The first is
    // delivered at once. The second starts a timer of 25 - 10 = 15 ms. The third just replaces the
    // stored position, which the timer then delivers. The fourth comes 40 ms after the third and
    // is again delivered at once.
    if (elapsed > MOTION_INTERVAL) {
        deliver_motion(self);
    } else if (!priv->motion_delivery.is_pending()) {
        priv->motion_delivery.start(MOTION_INTERVAL - elapsed, [self] { deliver_motion(self); });
    }
    return TRUE;
}

gboolean on_button(GtkWidget* widget, GdkEventButton* event) {
    if (event->button > TOVEL_BUTTON_SCROLL_DOWN) return FALSE;  // side buttons cannot be bound
    flush_motion(widget);
    // Double and triple clicks, which GDK reports as types of their own, count as presses.
    const bool is_press = event->type != GDK_BUTTON_RELEASE;
    // Key events go to the focused widget, so a click must bring the focus here for key bindings
    // to work.
    if (is_press && gtk_widget_get_can_focus(widget) && !gtk_widget_has_focus(widget)) {
        gtk_widget_grab_focus(widget);
    }
    const auto deliver =
        is_press ? tovel_context_event_button_press : tovel_context_event_button_release;
    deliver(context_of(widget), event->time, modifiers_of(event->state), TovelButton(event->button),
            event->x, event->y);
    return TRUE;
}

gboolean on_scroll(GtkWidget* widget, GdkEventScroll* event) {
    if (event->direction != GDK_SCROLL_UP && event->direction != GDK_SCROLL_DOWN) return FALSE;
    const auto direction = event->direction == GDK_SCROLL_UP ? TOVEL_SCROLL_UP : TOVEL_SCROLL_DOWN;
    tovel_context_event_scroll(context_of(widget), event->time, modifiers_of(event->state),
                               direction, event->x, event->y);
    return TRUE;
}

gboolean on_key_press(GtkWidget* widget, GdkEventKey* event) {
    return tovel_context_event_key_press(context_of(widget), event->time,
                                         modifiers_of(event->state), event->keyval);
}

gboolean on_crossing(GtkWidget* widget, GdkEventCrossing* event) {
    flush_motion(widget);
    const auto deliver =
        event->type == GDK_ENTER_NOTIFY ? tovel_context_event_enter : tovel_context_event_leave;
    deliver(context_of(widget), event->time, event->x, event->y);
    return FALSE;
}

gboolean on_expose(GtkWidget* widget, GdkEventExpose* event) {
    if (event->count == 0) tovel_context_event_expose(context_of(widget));  // the last of a series
    return TRUE;
}

// The drawable interface

TovelDrawable* new_hidden() {
    // The toplevel is realized but not shown. That is enough for an X window and a GL context,
    // though is_ready() gives FALSE as long as nothing is mapped.
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* widget = GTK_WIDGET(tovel::new_object<TovelGtkWidget>());
    gtk_container_add(GTK_CONTAINER(window), widget);
    gtk_widget_realize(window);
    gtk_widget_realize(widget);
    return TOVEL_DRAWABLE(widget);
}

gboolean is_ready(TovelDrawable* drawable) {
    return gtkgl_of(drawable) && gtk_widget_is_drawable(GTK_WIDGET(drawable));
}

/// Calls a function of the GL binding; gives FALSE or null while there is none.
template <auto Function>
auto with_gtkgl(TovelDrawable* drawable) {
    TovelGtkgl* gtkgl = gtkgl_of(drawable);
    // decltype does not evaluate its operand, so Function is not run on null; the braces yield a
    // zero or null value of its return type.
    return gtkgl ? Function(gtkgl) : decltype(Function(gtkgl)){};
}

void get_size(TovelDrawable* drawable, int* width, int* height) {
    *width = GTK_WIDGET(drawable)->allocation.width;
    *height = GTK_WIDGET(drawable)->allocation.height;
}

void set_cursor(TovelDrawable* drawable, TovelCursor* cursor) {
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(drawable));
    if (window == nullptr) return;
    const tovel::Owned<GdkCursor, gdk_cursor_unref> converted(
        tovel_cursor_to_gdk_cursor(cursor, gdk_window_get_display(window)));
    gdk_window_set_cursor(window, converted.get());
}

const PangoFontDescription* get_font(TovelDrawable* drawable) {
    const GtkStyle* style = gtk_widget_get_style(GTK_WIDGET(drawable));
    return style ? style->font_desc : nullptr;
}

// Life cycle

TovelGtkgl* shared_gtkgl() {
    // The result is null, and nothing is shared, if there is no shared context, if its drawable is
    // of another class, or if that widget has no GL binding. The last holds while the shared
    // widget itself is being realized.
    TovelContext* shared = tovel_get_shared_context();
    TovelDrawable* drawable = shared ? tovel_context_get_drawable(shared) : nullptr;
    return TOVEL_IS_GTK_WIDGET(drawable) ? gtkgl_of(drawable) : nullptr;
}

// The order matters: the visual must be chosen before the parent class creates the window, and
// both the GL binding and the cursor need that window.
void realize(GtkWidget* widget) {
    TovelGtkWidget* self = TOVEL_GTK_WIDGET(widget);
    tovel_gtkgl_choose_visual(widget);
    GTK_WIDGET_CLASS(tovel_gtk_widget_parent_class)->realize(widget);
    // If this fails, the binding stays null and the widget lives on without GL: gl_begin then
    // gives FALSE.
    self->priv->gtkgl.reset(tovel_gtkgl_create(widget, shared_gtkgl()));
    set_cursor(TOVEL_DRAWABLE(widget), tovel_context_get_default_cursor(self->context));
    tovel_context_changed(self->context);  // a new back buffer holds no scene to show again
}

void unrealize(GtkWidget* widget) {
    // The GLX window must go before the X window it wraps, which the parent class destroys.
    TOVEL_GTK_WIDGET(widget)->priv->gtkgl.reset();
    GTK_WIDGET_CLASS(tovel_gtk_widget_parent_class)->unrealize(widget);
}

void destroy(GtkObject* object) {
    // The timer's callback holds a plain pointer to the widget, so it must not fire once the
    // widget is gone.
    TOVEL_GTK_WIDGET(object)->priv->motion_delivery.cancel();
    tovel_context_event_destroy(context_of(object));
    GTK_OBJECT_CLASS(tovel_gtk_widget_parent_class)->destroy(object);
}

void finalize(GObject* object) {
    // The reference is kept past destroy(), which GTK may run more than once and which itself uses
    // the context.
    g_clear_object(&TOVEL_GTK_WIDGET(object)->context);
    tovel::finalize_private<TovelGtkWidget>(object);
}

}  // namespace

static void init_drawable_iface(TovelDrawableIface* iface) {
    iface->new_hidden = new_hidden;
    iface->get_context = [](TovelDrawable* drawable) { return context_of(drawable); };
    iface->is_ready = is_ready;
    iface->gl_begin = with_gtkgl<tovel_gtkgl_make_current>;
    iface->gl_end = [](TovelDrawable* drawable) { with_gtkgl<tovel_gtkgl_release>(drawable); };
    iface->swap_buffers = with_gtkgl<tovel_gtkgl_swap_buffers>;
    iface->get_size = get_size;
    iface->queue_draw = [](TovelDrawable* drawable) {
        // This just marks the area as invalid; drawing follows when GTK sends the expose event to
        // on_expose().
        gtk_widget_queue_draw(GTK_WIDGET(drawable));
    };
    iface->set_cursor = set_cursor;
    iface->get_font = get_font;
    iface->get_win32_hglrc = with_gtkgl<tovel_gtkgl_get_hglrc>;
}

static void tovel_gtk_widget_init(TovelGtkWidget* self) {
    // Must precede the creation of the context, which receives this widget as its drawable:
    // gtkgl_of() dereferences `priv`.
    self->priv = new TovelGtkWidget::Private;
    self->context = tovel_context_new(TOVEL_DRAWABLE(self));
    gtk_widget_add_events(GTK_WIDGET(self), EVENT_MASK);
    gtk_widget_set_can_focus(GTK_WIDGET(self), TRUE);
}

static void tovel_gtk_widget_class_init(TovelGtkWidgetClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = finalize;
    GTK_OBJECT_CLASS(klass)->destroy = destroy;

    GtkWidgetClass* widget_class = GTK_WIDGET_CLASS(klass);
    widget_class->realize = realize;
    widget_class->unrealize = unrealize;
    widget_class->expose_event = on_expose;
    widget_class->key_press_event = on_key_press;
    // One handler serves both button signals and tells them apart by the event's type, as
    // on_crossing() does for enter and leave.
    widget_class->button_press_event = on_button;
    widget_class->button_release_event = on_button;
    widget_class->motion_notify_event = on_motion;
    widget_class->scroll_event = on_scroll;
    widget_class->enter_notify_event = on_crossing;
    widget_class->leave_notify_event = on_crossing;

    tovel::install_properties<TovelGtkWidget>(
        klass, {tovel::overridden_property<&TovelGtkWidget::context>("context")});
}
