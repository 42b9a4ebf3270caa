/// What the viewer's C++ tests share. They need an X server; see scripts/headless.
///
/// A warning or critical fails the running test, unless an ExpectLog is waiting for it.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "lib/base/tovelowners.h"
#include "lib/drawables/tovelpbuffer.h"
#include "lib/scene/tovelcontext.h"
#include "tests/viewer/test_shape.h"

namespace tovel::test {

/// Requires exactly `count` log messages that contain `text` before the end of the scope.
class ExpectLog {
public:
    explicit ExpectLog(std::string text, int count = 1);
    ExpectLog(const ExpectLog&) = delete;
    ExpectLog& operator=(const ExpectLog&) = delete;
    ~ExpectLog();

    /// Counts `message` if it is one of those awaited.
    bool claim(const std::string& message);

private:
    std::string text_;
    int missing_;
};

/// Counts the emissions of a signal that has no result. The object must outlive the counter.
class SignalCounter {
public:
    SignalCounter(gpointer object, const char* signal)
        : connection_(
              object, signal, +[](int* count) { ++*count; }, &count_) {}

    /// The emissions since the last call.
    int take() { return std::exchange(count_, 0); }

private:
    int count_ = 0;
    Connection connection_;
};

/// Connects a capturing lambda, whose parameters are the signal's own without the instance.
template <typename Result, typename... Args>
Connection connect(gpointer object, const char* signal, std::function<Result(Args...)> handler) {
    using Handler = decltype(handler);
    const auto call = +[](gpointer, Args... args, Handler* held) { return (*held)(args...); };
    const auto release = [](gpointer held, GClosure*) { delete static_cast<Handler*>(held); };
    return {object, g_signal_connect_data(object, signal, G_CALLBACK(call),
                                          new Handler(std::move(handler)), release, {})};
}

template <typename Lambda>
Connection connect(gpointer object, const char* signal, Lambda handler) {
    return connect(object, signal, std::function(std::move(handler)));
}

/// Runs the main loop for at least that long.
void run_main_loop(int milliseconds);

/// Runs the main loop until `is_done`. Returns false if that takes unreasonably long.
[[nodiscard]] bool run_main_loop_until(const std::function<bool()>& is_done);

struct Pixel {
    int red, green, blue;

    bool operator==(const Pixel&) const = default;
};
std::ostream& operator<<(std::ostream& stream, const Pixel& pixel);

inline constexpr Pixel BLACK = {0, 0, 0}, WHITE = {255, 255, 255};
inline constexpr Pixel RED = {255, 0, 0}, GREEN = {0, 255, 0}, BLUE = {0, 0, 255};

Pixel pixel_at(GdkPixbuf* image, int u, int v);

/// The number of pixels of which some channel differs by more than `tolerance`.
int count_differences(GdkPixbuf* a, GdkPixbuf* b, int tolerance = 0);

/// Throws if there is no GL to be had.
Ref<TovelPbuffer> new_pbuffer(int width, int height);

/// Draws a frame and returns it.
Ref<GdkPixbuf> render(TovelContext* context);

/// Makes the camera look down the z axis without perspective, so that the point (x, y) is drawn at
/// the window position (x, height - y).
void look_at_pixels(TovelContext* context);

/// An empty off-screen scene.
class SceneTest : public testing::Test {
protected:
    static constexpr int WIDTH = 200;
    static constexpr int HEIGHT = 150;

    /// Adds a shape, which the context owns.
    TestShape* add_shape(std::vector<Quad> quads = {}) {
        return add_test_shape(context, std::move(quads));
    }

    Ref<TovelPbuffer> pbuffer = new_pbuffer(WIDTH, HEIGHT);
    TovelContext* context = pbuffer->context;
    TovelCamera* camera = tovel_context_get_camera(context);
};

}  // namespace tovel::test
