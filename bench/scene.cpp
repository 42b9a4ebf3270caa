// Measurements of the viewer's core for bench_scene.py, printed as `key value` lines.

#include <gtk/gtk.h>
#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "lib/drawables/tovelgtkwidget.h"
#include "lib/drawables/tovelinit.h"
#include "lib/drawables/tovelpbuffer.h"
#include "lib/drawables/toveltiler.h"
#include "lib/scene/tovelcontext.h"
#include "lib/scene/tovelstyle.h"
#include "tests/viewer/test_shape.h"

using tovel::adopt;
using tovel::test::add_test_shape;
using tovel::test::Quad;

namespace {

constexpr int WINDOW_SIZE = 400;
constexpr int IMAGE_SIZE = 4000;
constexpr Quad SMALL_QUAD = {0, 0, 0.01, 0.01};

thread_local long n_allocations = 0;

/// The shortest of several runs, in seconds.
template <typename Action>
double best_time(Action action) {
    gint64 best = G_MAXINT64;
    for (int run = 0; run < 30; ++run) {
        const gint64 start = g_get_monotonic_time();
        action();
        best = std::min(best, g_get_monotonic_time() - start);
    }
    return best * 1e-6;
}

double peak_bytes() {
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss * 1024.0;
}

/// Runs first, while the peak of memory is still the present use.
void measure_tiling(TovelContext* context) {
    add_test_shape(context, {{-1, -1, 1, 1}});
    const auto tiler = adopt(tovel::new_object<TovelTiler>("context", context));
    tovel_tiler_draw_to_signal(tiler, WINDOW_SIZE, WINDOW_SIZE, 1, FALSE);  // warms up the driver
    const double before = peak_bytes();
    const auto image = adopt(tovel_tiler_draw_to_pixbuf(tiler, IMAGE_SIZE, IMAGE_SIZE, 1, FALSE));
    std::printf("tiling_bytes %.0f\n", peak_bytes() - before);
    std::printf("image_and_tile_bytes %d\n",
                3 * (IMAGE_SIZE * IMAGE_SIZE + WINDOW_SIZE * WINDOW_SIZE));
}

void measure_frames(TovelContext* context) {
    // Or the time goes into handing the driver's scratch memory back to the kernel after each
    // frame.
    mallopt(M_TRIM_THRESHOLD, G_MAXINT);
    for (const int n_shapes : {100, 1000}) {
        tovel_context_remove_all_shapes(context);
        add_test_shape(context, {SMALL_QUAD, {1, 1, 1.01, 1.01}});  // widens the box
        for (int i = 1; i < n_shapes; ++i) add_test_shape(context, {SMALL_QUAD});
        std::printf("frame_%d %g\n", n_shapes,
                    best_time([&] { tovel_context_draw(context, nullptr); }));
    }
}

void measure_style_getters(TovelContext* context) {
    const auto style = adopt(tovel_style_new());
    const auto get = [&] {
        tovel_style_get_face_colour(style, context);
        tovel_style_get_edge_width(style, context);
        tovel_style_get_slice_mode(style, context);
        tovel_style_get_colourmap(style, context);
    };
    get();  // creates the root style and the default colourmap
    const long before = n_allocations;
    for (int i = 0; i < 1000; ++i) get();
    std::printf("style_allocations %ld\n", n_allocations - before);
}

void measure_front_redraws() {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    auto* widget = tovel::new_object<TovelGtkWidget>();
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(widget));
    gtk_window_set_default_size(GTK_WINDOW(window), WINDOW_SIZE, WINDOW_SIZE);
    gtk_widget_show_all(window);
    while (g_main_context_iteration(nullptr, FALSE)) continue;

    TovelContext* context = widget->context;
    add_test_shape(context, {{1, 1, 1.01, 1.01}});  // widens the box
    for (const int n_quads : {1, 100'000}) {
        add_test_shape(context, std::vector(n_quads, SMALL_QUAD));
        tovel_context_draw(context, nullptr);
        std::printf("front_%d %g\n", n_quads,
                    best_time([&] { tovel_context_draw_front(context, nullptr); }));
    }
    gtk_widget_destroy(window);
}

}  // namespace

extern "C" void* __libc_malloc(size_t size);

/// Takes the place of the C library's, to count the calls.
extern "C" [[gnu::visibility("default")]] void* malloc(size_t size) noexcept {
    ++n_allocations;
    return __libc_malloc(size);
}

int main() {
    tovel_init(nullptr, nullptr);
    const auto pbuffer = adopt(tovel_pbuffer_new(WINDOW_SIZE, WINDOW_SIZE, nullptr));
    if (!pbuffer) return 1;
    measure_tiling(pbuffer->context);
    measure_frames(pbuffer->context);
    measure_style_getters(pbuffer->context);
    measure_front_redraws();
}
