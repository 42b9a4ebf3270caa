/*
 * Turns GLib's log into test results, runs the main loop under a time limit, and reads rendered
 * frames back for comparison. main installs on_log, which offers each message that reaches the
 * default handler to the live ExpectLog objects and records a failure for a warning or critical
 * that none of them claims. Both public loop functions rest on run_main_loop_for.
 */
#include "tests/viewer/support.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "lib/drawables/tovelinit.h"
#include "lib/scene/tovelcamera.h"

namespace tovel::test {
namespace {

constexpr int PATIENCE_MILLISECONDS = 30'000;

// Raw pointers to the live objects: the constructor adds and the destructor removes them, and
// copying is deleted, so an entry leaves with its object.
std::vector<ExpectLog*> expectations;

void on_log(const char* domain, GLogLevelFlags level, const char* message, gpointer data) {
    // Stops at the first claim, so one message counts towards a single expectation, the oldest
    // that still awaits it.
    if (std::ranges::any_of(expectations, [&](ExpectLog* each) { return each->claim(message); })) {
        return;
    }
    if ((level & (G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) != 0) {
        ADD_FAILURE() << "unexpected message: " << message;
    } else {
        g_log_default_handler(domain, level, message, data);
    }
}

bool run_main_loop_for(int milliseconds, const std::function<bool()>& is_done) {
    Timeout limit;
    limit.start(milliseconds, [] {});
    while (!is_done() && limit.is_pending()) {
        // Does not block, so that is_done is also polled while no event arrives; the sleep keeps
        // an idle wait from spinning.
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
    }
    return is_done();
}

}  // namespace

ExpectLog::ExpectLog(std::string text, int count) : text_(std::move(text)), missing_(count) {
    expectations.push_back(this);
}

ExpectLog::~ExpectLog() {
    std::erase(expectations, this);
    EXPECT_EQ(missing_, 0) << "not logged: " << text_;
}

bool ExpectLog::claim(const std::string& message) {
    if (missing_ == 0 || message.find(text_) == std::string::npos) return false;
    --missing_;
    return true;
}

void run_main_loop(int milliseconds) {
    run_main_loop_for(milliseconds, [] { return false; });
}

bool run_main_loop_until(const std::function<bool()>& is_done) {
    return run_main_loop_for(PATIENCE_MILLISECONDS, is_done);
}

std::ostream& operator<<(std::ostream& stream, const Pixel& pixel) {
    return stream << '(' << pixel.red << ", " << pixel.green << ", " << pixel.blue << ')';
}

Pixel pixel_at(GdkPixbuf* image, int u, int v) {
    // Rows may be padded, so the row offset needs the stride, not width times channels. The
    // coordinates must lie inside the image.
    const guchar* pixel = gdk_pixbuf_get_pixels(image) + v * gdk_pixbuf_get_rowstride(image) +
                          u * gdk_pixbuf_get_n_channels(image);
    return {pixel[0], pixel[1], pixel[2]};
}

int count_differences(GdkPixbuf* a, GdkPixbuf* b, int tolerance) {
    const int width = gdk_pixbuf_get_width(a);
    const int height = gdk_pixbuf_get_height(a);
    if (width != gdk_pixbuf_get_width(b) || height != gdk_pixbuf_get_height(b)) return G_MAXINT;
    int count = 0;
    for (int v = 0; v < height; ++v) {
        for (int u = 0; u < width; ++u) {
            const Pixel p = pixel_at(a, u, v);
            const Pixel q = pixel_at(b, u, v);
            // Adds 1 or 0 per pixel: (10, 0, 0) against (13, 1, 0) has a largest difference of 3,
            // which counts at tolerance 2 but not at 3.
            count += std::max({std::abs(p.red - q.red), std::abs(p.green - q.green),
                               std::abs(p.blue - q.blue)}) > tolerance;
        }
    }
    return count;
}

Ref<TovelPbuffer> new_pbuffer(int width, int height) {
    GError* error = nullptr;
    Ref pbuffer = adopt(tovel_pbuffer_new(width, height, &error));
    if (!pbuffer) throw std::runtime_error(Owned<GError, g_error_free>(error)->message);
    return pbuffer;
}

Ref<GdkPixbuf> render(TovelContext* context) {
    tovel_context_draw(context, nullptr);
    return adopt(tovel_context_capture_pixbuf(context, FALSE));
}

void look_at_pixels(TovelContext* context) {
    int width = 0;
    int height = 0;
    tovel_context_get_size(context, &width, &height);
    TovelCamera* camera = tovel_context_get_camera(context);
    tovel_camera_set_is_perspective(camera, FALSE);
    tovel_camera_set_orient_azel(camera, 0, 0);
    tovel_camera_set_centrel(camera, width / 2.0, height / 2.0, 0);
    // At 200 by 150 the centre is (100, 75) and the radius 75, so y spans 0 to 150, one unit per
    // pixel.
    tovel_camera_set_radius(camera, height / 2.0);
}

}  // namespace tovel::test

/// What the system's libraries keep for the life of the process.
extern "C" [[gnu::visibility("default")]] const char* __lsan_default_suppressions() {
    return "leak:libfontconfig\nleak:_dri.so\nleak:libGLX_\n";
}

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    tovel_init(&argc, &argv);
    g_log_set_default_handler(tovel::test::on_log, nullptr);
    return RUN_ALL_TESTS();
}
