// Frames, what is read back from them, picking, pbuffers and tiles.

#include <random>

#include "lib/drawables/toveltiler.h"
#include "lib/gl/tovelglinfo.h"
#include "lib/gl/tovelglqueue.h"
#include "lib/gl/tovelopengl.h"
#include "lib/scene/tovelcamera.h"
#include "lib/scene/toveldrawable.h"
#include "lib/scene/tovelfont.h"
#include "lib/scene/tovelselection.h"
#include "lib/scene/tovelstyledraw.h"
#include "tests/viewer/support.h"

namespace tovel::test {
namespace {

constexpr TovelRgba GREEN_PAINT = {0, 1, 0, 1};
constexpr TovelRgba WHITE_PAINT = {1, 1, 1, 1};

// One object unit is one pixel here, but y rises from the bottom edge while window positions count
// v down from the top, so height y is found at v = HEIGHT - y.
class DrawingTest : public SceneTest {
protected:
    DrawingTest() { look_at_pixels(context); }

    // The pick takes a plain function pointer, so the lambda captures nothing and reaches the
    // vector through the user data.
    std::vector<TovelPickHit> pick_all(const GdkRectangle& rect) {
        std::vector<TovelPickHit> hits;
        const auto keep = [](const TovelPickHit* hit, gpointer all) {
            static_cast<decltype(hits)*>(all)->push_back(*hit);
        };
        tovel_context_pick(context, &rect, keep, &hits);
        return hits;
    }
};

TEST_F(DrawingTest, ShapesAppearWhereTheirPoseAndOriginPutThem) {
    tovel_style_set_background_colour(tovel_context_get_style(context), {0, 0, 1, 1});
    add_shape({{10, 100, 30, 140}});
    TestShape* posed = add_shape({{10, 10, 20, 20, 0, GREEN_PAINT}});
    // Scaling acts first: x from 10 to 20 becomes 20 to 40 and is then moved to 120 to 140, which
    // is where the green square is expected.
    const TovelMatrix pose =
        TovelMatrix::translation({100, 0, 0}) * TovelMatrix::scaling({2, 2, 2});
    tovel_shape_set_pose(posed->shape(), &pose);
    // It would fill the window in front of everything else, so drawing it in spite of being hidden
    // would spoil the whole image.
    tovel_shape_hide(add_shape({{0, 0, WIDTH, HEIGHT, 1}})->shape());

    const Ref image = render(context);
    const Ref expected = adopt(gdk_pixbuf_copy(image));
    gdk_pixbuf_fill(expected, 0x0000FFFF);
    // A sub-pixbuf shares its parent's pixels, so filling it paints into the expected image. The
    // quad's top edge, y = 140, is row HEIGHT - 140 = 10.
    gdk_pixbuf_fill(adopt(gdk_pixbuf_new_subpixbuf(expected, 10, 10, 20, 40)), 0xFF0000FF);
    gdk_pixbuf_fill(adopt(gdk_pixbuf_new_subpixbuf(expected, 120, 110, 20, 20)), 0x00FF00FF);
    EXPECT_EQ(count_differences(image, expected), 0);

    // The background is cleared to alpha 0, which only a drawable with alpha bits keeps.
    const Ref with_alpha = adopt(tovel_context_capture_pixbuf(context, TRUE));
    const auto alpha_at = [&](int u, int v) {
        return gdk_pixbuf_get_pixels(with_alpha)[4 * (v * WIDTH + u) + 3];
    };
    EXPECT_EQ(alpha_at(0, 0), tovel_context_get_glinfo(context)->bits_alpha > 0 ? 0 : 255);
    EXPECT_EQ(alpha_at(20, 20), 255);
}

TEST_F(DrawingTest, TheFrontLayerStaysInPlaceWhenTheBoxMovesBetweenFrames) {
    TestShape* marked = add_shape({{10, 10, 20, 20}});
    tovel_context_draw(context, nullptr);
    marked->priv->on_draw_front = [](auto*) {  // from its origin, in its own colour
        glDisable(GL_LIGHTING);
        glRecti(20, 0, 30, 10);
    };
    // The second shape enlarges the scene's box, yet only the front layer is drawn after it. That
    // layer has to keep the view of the last whole frame, or it would come loose from the shape it
    // marks.
    add_shape({{100, 100, 120, 120}});
    tovel_context_draw_front(context, nullptr);
    // With the origin at the quad's corner (10, 10) the rectangle covers x from 30 to 40 and y
    // from 10 to 20, and this pixel lies inside it.
    EXPECT_EQ(pixel_at(adopt(tovel_context_capture_pixbuf(context, FALSE)), 35, HEIGHT - 15),
              WHITE);
}

TEST_F(DrawingTest, GlErrorsNameTheShapeAndItsStateDoesNotLeak) {
    TestShape* careless = add_shape();
    tovel_shape_set_name(careless->shape(), "careless");
    // Each of these would ruin the next shape if it leaked: masked colours and a zero scale leave
    // nothing visible, and later matrix calls would go to the texture stack. The invalid glEnable
    // raises the error to be reported.
    careless->priv->on_draw = [](auto*) {
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        glScaled(0, 0, 0);
        glMatrixMode(GL_TEXTURE);
        glEnable(0);
    };
    add_shape({{0, 0, WIDTH, HEIGHT}});
    const ExpectLog error("gl error in drawing shape careless: ");
    EXPECT_EQ(pixel_at(render(context), 50, 50), RED);
}

TEST_F(DrawingTest, RedCyanStereoGivesEachEyeItsChannels) {
    add_shape({{60, 50, 140, 100, 40, WHITE_PAINT}, {0, 0, 1, 1, -40}});
    tovel_camera_set_is_perspective(camera, TRUE);
    tovel_camera_set_interocular_distance(camera, 100);
    const auto render_in = [&](TovelStereoMode mode) {
        tovel_context_set_stereo_mode(context, mode);
        return render(context);
    };
    const Ref left = render_in(TOVEL_STEREO_LEFT_EYE_ONLY);
    double left_view[3] = {60, 50, 40};
    // Projected while the left eye's frame is the latest, to be compared below with the same point
    // after a red-cyan frame.
    tovel_context_object_to_screen(context, left_view, left_view);
    const Ref right = render_in(TOVEL_STEREO_RIGHT_EYE_ONLY);
    const Ref both = render_in(TOVEL_STEREO_RED_CYAN);

    // Without a real shift between the eyes the channel checks below would pass even if both
    // channels came from one eye.
    EXPECT_GT(count_differences(left, right), 100);
    for (int u = 0; u < WIDTH; ++u) {
        const Pixel cyan = pixel_at(right, u, 75);
        EXPECT_EQ(pixel_at(both, u, 75), (Pixel{pixel_at(left, u, 75).red, cyan.green, cyan.blue}));
    }
    double view[3] = {60, 50, 40};
    // After a frame with two eyes, positions are converted as the left eye sees them.
    tovel_context_object_to_screen(context, view, view);
    EXPECT_EQ(view[0], left_view[0]);
}

TEST_F(DrawingTest, DepthsAreReadFromTheTopAndAreFarOutsideTheWindow) {
    // Two strips one pixel high fill the bottom of the window: the last row at z = -5 and the one
    // above it at z = 5.
    add_shape({{0, 1, WIDTH, 2, 5}, {0, 0, WIDTH, 1, -5}});
    double point[3] = {1, 2, 3};
    EXPECT_FALSE(tovel_context_screen_to_object(context, point, point)) << "nothing is drawn yet";
    tovel_context_draw(context, nullptr);

    // Negative sizes extend up and to the left, so this covers columns WIDTH - 2 to WIDTH and rows
    // HEIGHT - 3 to HEIGHT. Row 0 shows background, rows 1 and 2 the strips, and row 3 and column
    // 2 lie outside the window; the far depth is 1.
    const GdkRectangle over_the_corner = {WIDTH + 1, HEIGHT + 1, -3, -4};
    float depths[4][3] = {};
    tovel_context_read_depth_rect(context, &over_the_corner, depths[0]);
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 3; ++column) {
            if (row == 0 || row == 3 || column == 2) {
                EXPECT_EQ(depths[row][column], 1);
                continue;
            }
            double x = 0, y = 0, z = 0;
            // In this view depth does not vary across the window, so a depth read at the corner
            // can be converted at (30, 20) and must give back the strip's z.
            EXPECT_TRUE(
                tovel_context_screen_to_objectl(context, 30, 20, depths[row][column], &x, &y, &z));
            EXPECT_NEAR(x, 30, 1e-4);
            EXPECT_NEAR(y, HEIGHT - 20, 1e-4);
            EXPECT_NEAR(z, row == 1 ? 5 : -5, 1e-3);
        }
    }
}

// Casts a ray through random pixel centres by hand and expects the pick to name the same shape and
// item. The fixed seed makes each run test the same scene.
TEST_F(DrawingTest, PickingAgreesWithRayCasting) {
    std::mt19937 random(1);
    const auto below = [&](int limit) { return static_cast<int>(random() % limit); };
    std::vector<TestShape*> shapes;
    double z = -30;
    for (int i = 0; i < 12; ++i) {
        std::vector<Quad> quads;
        for (int j = 0; j < 3; ++j) {
            const double x = below(WIDTH - 40) + 0.25, y = below(HEIGHT - 40) + 0.25;
            // Steps of 23.3 wrapped into -30 to 30 give -6.7, 16.6, -20.1 and so on. No two of the
            // 36 quads share a depth, so there is a single nearest one.
            z = std::fmod(z + 30 + 23.3, 60) - 30;
            quads.push_back({x, y, x + 10 + below(50), y + 10 + below(50), z});
        }
        shapes.push_back(add_shape(quads));
    }
    tovel_shape_hide(shapes[0]->shape());
    tovel_context_draw(context, nullptr);
    // Made unselectable only after the frame was drawn, so its depths are in the buffer although a
    // pick must pass over it.
    tovel_shape_set_is_selectable(shapes[1]->shape(), FALSE);

    int n_depths_compared = 0;
    for (int i = 0; i < 300; ++i) {
        const GdkRectangle pixel = {below(WIDTH), below(HEIGHT), 1, 1};
        const double x = pixel.x + 0.5, y = HEIGHT - pixel.y - 0.5;
        TovelPickHit expected = {.shape = nullptr, .item = 0, .zmin = 0, .zmax = 0};
        double nearest = -HUGE_VAL;
        bool is_ambiguous = false;
        for (TestShape* shape : shapes) {
            for (guint item = 0; const Quad& quad : shape->priv->quads) {
                const double inset =
                    std::min({x - quad.left, quad.right - x, y - quad.bottom, quad.top - y});
                // The inset is the distance to the nearest edge, negative outside. Within a pixel
                // of an edge the pick and the ray may rightly disagree, so such samples are
                // skipped, even for quads that cannot be picked.
                is_ambiguous |= std::abs(inset) < 1;
                if (inset > 0 && quad.z > nearest && shape != shapes[0] && shape != shapes[1]) {
                    nearest = quad.z;
                    expected = {shape->shape(), item, 0, 0};
                }
                ++item;
            }
        }
        if (is_ambiguous) continue;
        TovelPickHit hit = {};
        EXPECT_EQ(tovel_context_pick_top(context, &pixel, &hit), expected.shape != nullptr);
        EXPECT_EQ(hit.shape, expected.shape);
        EXPECT_EQ(hit.item, expected.item);
        double depth = 0;
        tovel_context_read_depth(context, pixel.x, pixel.y, &depth);
        if (hit.shape == nullptr) continue;
        EXPECT_LE(depth, hit.zmin + 1e-5);  // the unselectable shape may be in front
        n_depths_compared += std::abs(depth - hit.zmin) < 1e-5;
    }
    // Depths match only where the unselectable shape is not in front, so this makes sure that
    // enough samples did compare equal.
    EXPECT_GT(n_depths_compared, 80);
}

TEST_F(DrawingTest, APickTakesAnyRectangleAndAnyNumberOfHits) {
    add_shape({{10, 10, 20, 20}, {100, 100, 120, 120}});
    // The rectangle runs from (30, HEIGHT) up and left to (0, HEIGHT - 30), around the first quad
    // only.
    EXPECT_EQ(pick_all({30, HEIGHT, -30, -30}).size(), 1U);
    EXPECT_EQ(pick_all({60, 60, 0, 0}).size(), 0U);

    constexpr size_t TOO_MANY = 30'000;  // for the first selection buffer
    add_shape(std::vector(TOO_MANY, Quad{50, 50, 60, 60}));
    const auto hits = pick_all({55, HEIGHT - 55, 1, 1});
    // GL drops records that do not fit in its selection buffer, so a full count shows that none
    // were lost, and the last hit that they arrive in drawing order.
    ASSERT_EQ(hits.size(), TOO_MANY);
    EXPECT_EQ(hits.back().item, TOO_MANY - 1);
}

// Two shapes are hit, and the callback for the first removes both. The pick has to keep them alive
// until its last callback returns, since the name is read after the removal.
TEST_F(DrawingTest, APickCallbackMayPickAgainAndRemoveShapes) {
    add_shape({{0, 0, WIDTH, HEIGHT}});
    add_shape({{0, 0, WIDTH, HEIGHT}});
    // Static, so that the lambda can take its address without a capture and still convert to a
    // function pointer.
    static constexpr GdkRectangle PIXEL = {5, 5, 1, 1};
    const auto callback = [](const TovelPickHit* hit, gpointer data) {
        TovelPickHit top = {};
        tovel_context_pick_top(TOVEL_CONTEXT(data), &PIXEL, &top);
        tovel_context_remove_all_shapes(TOVEL_CONTEXT(data));
        EXPECT_STREQ(tovel_shape_get_name(hit->shape), "TestShape");
    };
    EXPECT_TRUE(tovel_context_pick(context, &PIXEL, callback, context));
}

TEST_F(DrawingTest, APickSurvivesOneFromWithinAndLeavesGlNoBuffer) {
    // The inner pick is refused, and it must not disturb the selection buffer or names of the
    // outer one, which still finds both shapes.
    add_shape({{0, 0, WIDTH, HEIGHT}})->priv->on_draw_for_select = [this](auto*) {
        const ExpectLog refused("is_drawing_for_pick");
        EXPECT_EQ(pick_all({5, 5, 1, 1}).size(), 0U);
    };
    add_shape({{0, 0, WIDTH, HEIGHT}});
    EXPECT_EQ(pick_all({5, 5, 1, 1}).size(), 2U);

    const GlSession gl(context);
    GLint size = -1;
    glGetIntegerv(GL_SELECTION_BUFFER_SIZE, &size);
    EXPECT_EQ(size, 0);
}

TEST_F(DrawingTest, AnotherContextCanBeUsedInTheMiddleOfAFrame) {
    const Ref other = new_pbuffer(8, 8);
    add_shape({{0, 0, WIDTH, HEIGHT}});
    add_shape()->priv->on_draw = [&](auto*) { tovel_context_draw(other->context, nullptr); };
    add_shape({{0, 0, WIDTH, HEIGHT, 1, GREEN_PAINT}});
    // Runs while the first context is halfway through its frame: the red shape is drawn and the
    // green one is still to come, so the capture must show red. Afterwards the first frame has to
    // go on in its own GL context.
    add_test_shape(other->context)->priv->on_draw = [&](auto*) {
        EXPECT_EQ(pixel_at(adopt(tovel_context_capture_pixbuf(context, FALSE)), 50, 50), RED)
            << "the first context, used from within the second";
    };
    add_test_shape(other->context, {{-9, -9, 9, 9, 0, WHITE_PAINT}});
    EXPECT_EQ(pixel_at(render(context), 50, 50), GREEN);
    EXPECT_EQ(pixel_at(adopt(tovel_context_capture_pixbuf(other->context, FALSE)), 4, 4), WHITE);
    EXPECT_EQ(glGetString(GL_VENDOR), nullptr) << "no GL context is left current";
}

TEST_F(DrawingTest, DisposingOfTheContextEndsItsFrameSafely) {
    // The frame's parameters are still read after the dispose, so whatever they point to has to
    // outlive it; the selection is merely empty.
    add_shape()->priv->on_draw = [this](const TovelDrawParams* params) {
        g_object_run_dispose(G_OBJECT(context));
        EXPECT_TRUE(tovel_glinfo_at_least_version(params->glinfo, 1, 0, 0));
        EXPECT_EQ(tovel_selection_size(params->selection), 0U);
    };
    // The extra reference keeps the shape readable after the context has let go of it. It comes
    // after the disposing shape, so a count of 0 shows that the frame stopped there.
    const Ref later(add_shape());
    tovel_context_draw(context, nullptr);
    EXPECT_EQ(later->priv->n_draws, 0);
}

TEST_F(DrawingTest, ADestroyedPbufferDrawsNothingAndRunsNoJobs) {
    int n_runs = 0;
    // The queue belongs to no particular context: the destroyed one must leave the job alone, and
    // the next live context to render runs it once.
    tovel_gl_queue_push([](TovelContext*, gpointer count) { ++*static_cast<int*>(count); },
                        &n_runs);
    const Ref shape(add_shape());
    SignalCounter removed(shape, "removed");
    tovel_pbuffer_destroy(pbuffer);
    // Destroying twice is allowed, and the second call must not announce the shape's removal
    // again.
    tovel_pbuffer_destroy(pbuffer);
    EXPECT_EQ(removed.take(), 1);
    EXPECT_EQ(render(context), nullptr);
    EXPECT_EQ(tovel_context_benchmark(context, 0.01), 0);
    EXPECT_EQ(n_runs, 0);

    // Starts at -1 so that the 0 below proves the getter wrote a size even though it refused the
    // call.
    int width = -1;
    const ExpectLog destroyed("`!pbuffer->destroyed'");
    tovel_drawable_get_size(TOVEL_DRAWABLE(pbuffer), &width, nullptr);
    EXPECT_EQ(width, 0);

    render(new_pbuffer(8, 8)->context);
    EXPECT_EQ(n_runs, 1);
}

TEST(Pbuffer, ReportsImpossibleSizes) {
    // The first size needs 1.6 billion pixels. The second has few, but 65546 cut to 16 bits is 10,
    // so a truncated width would look possible.
    for (const auto& [width, height] : {std::pair{40000, 40000}, {65546, 10}}) {
        GError* error = nullptr;
        EXPECT_EQ(tovel_pbuffer_new(width, height, &error), nullptr);
        ASSERT_TRUE(g_error_matches(error, tovel_pbuffer_error_quark(), TOVEL_PBUFFER_ERROR_NOMEM));
        EXPECT_EQ(error->message, "Not enough memory to create " + std::to_string(width) + "-by-" +
                                      std::to_string(height) + " pbuffer");
        g_error_free(error);
    }
    // An empty size is a caller's mistake, answered with a logged assertion and not with a GError.
    const ExpectLog empty("`height > 0'");
    EXPECT_EQ(tovel_pbuffer_new(1, 0, nullptr), nullptr);
}

/// A small drawable that shows the same scene as one large enough for the whole image.
class TilerTest : public testing::Test {
protected:
    // Larger than the 128 by 96 drawable in both directions and no multiple of it, so an image
    // takes at least three by three tiles with partial ones at the edges.
    static constexpr int WIDTH = 333;
    static constexpr int HEIGHT = 201;

    TilerTest() {
        shape = add_test_shape(context, {{-1, -1, 0.6, 0.3}, {-0.4, -0.2, 1, 1, 0.5, GREEN_PAINT}});
    }

    // The reference image: the same scene and view, copied to a drawable that holds the whole
    // image in one frame.
    Ref<GdkPixbuf> render_whole(int scale) {
        const Ref large = new_pbuffer(WIDTH * scale, HEIGHT * scale);
        tovel_context_copy_to(context, large->context);
        return render(large->context);
    }

    Ref<GdkPixbuf> render_tiles(int scale) {
        return adopt(tovel_tiler_draw_to_pixbuf(tiler, WIDTH, HEIGHT, scale, FALSE));
    }

    // Members are initialised in this order, and each needs the one before: the context comes from
    // the pbuffer and the tiler from the context.
    Ref<TovelPbuffer> small = new_pbuffer(128, 96);
    TovelContext* context = small->context;
    Ref<TovelTiler> tiler = adopt(new_object<TovelTiler>("context", context));
    TestShape* shape;
};

TEST_F(TilerTest, TilesMatchOneLargeFrame) {
    shape->priv->on_draw_front = [this](const TovelDrawParams* params) {
        TovelStyle* style = tovel_shape_get_style(shape->shape());
        const ScreenRelativeScope in_pixels(params);
        tovel_style_draw_text(style, params);
        tovel_font_draw_string("Text that runs across several tiles", 30, 145, 0, 0, 0.5, 0, style,
                               params);
    };
    // Whatever happens between tiles must not show in them.
    const Connection meddler = connect(tiler, "progress", [this](int, int) -> gboolean {
        tovel_context_draw(context, nullptr);
        return FALSE;
    });
    for (const bool is_perspective : {true, false}) {
        tovel_camera_set_is_perspective(tovel_context_get_camera(context), is_perspective);
        const Ref tiled = render_tiles(1);
        EXPECT_EQ(pixel_at(tiled, WIDTH / 2, HEIGHT / 2), GREEN);
        // The limit allows for stray pixels among 333 * 201 = 66933; a misplaced tile or a piece
        // of missing text would exceed it.
        EXPECT_LT(count_differences(tiled, render_whole(1)), 30);
    }
}

TEST_F(TilerTest, AScaledImageIsBoxFiltered) {
    const Ref large = render_whole(3);
    const Ref expected = adopt(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, WIDTH, HEIGHT));
    for (int v = 0; v < HEIGHT; ++v) {
        for (int u = 0; u < WIDTH; ++u) {
            Pixel sum = {};
            for (int i = 0; i < 9; ++i) {
                // Sample i runs through a block of 3 by 3: i = 5 is column 2, row 1. Blue is left
                // out because the scene's paints have none.
                const Pixel sample = pixel_at(large, 3 * u + i % 3, 3 * v + i / 3);
                sum = {sum.red + sample.red, sum.green + sample.green, 0};
            }
            // A row holds 999 bytes of pixels but may be padded, so rows are found by the
            // rowstride.
            guchar* pixel =
                gdk_pixbuf_get_pixels(expected) + v * gdk_pixbuf_get_rowstride(expected) + 3 * u;
            std::ranges::copy(std::array{sum.red / 9, sum.green / 9, 0}, pixel);
        }
    }
    EXPECT_LT(count_differences(render_tiles(3), expected, 3), 30);
}

TEST_F(TilerTest, SignalsDescribeEachTileAndCanCancel) {
    std::vector<std::vector<int>> events;
    size_t cancel_at = 0;
    const auto record = [&](std::vector<int> event) -> gboolean {
        events.push_back(std::move(event));
        // Counts from 1 once the event is stored, so the initial cancel_at of 0 never cancels.
        return events.size() == cancel_at;
    };
    const Connection progress = connect(tiler, "progress", [&](int done, int total) {
        return record({done, total});
    });
    const Connection prepared =
        connect(tiler, "tile-prepared",
                [&](GdkPixbuf*, int x, int y, int width, int height, int row, int column) {
                    return record({x, y, width, height, row, column});
                });

    EXPECT_TRUE(tovel_tiler_draw_to_signal(tiler, 30, 20, 3, TRUE));  // in tiles of 29 by 18
    // The last column is 30 - 29 = 1 wide and the last row 20 - 18 = 2 high. Progress is reported
    // before each tile and once more at the end, which makes nine events with the four tiles.
    const decltype(events) expected = {{0, 4}, {0, 0, 29, 18, 0, 0}, {1, 4}, {29, 0, 1, 18, 0, 1},
                                       {2, 4}, {0, 18, 29, 2, 1, 0}, {3, 4}, {29, 18, 1, 2, 1, 1},
                                       {4, 4}};
    EXPECT_EQ(events, expected);

    // Cancels before the first tile, after it, and at the final progress report, when every tile
    // is done but the result is still dropped.
    for (const size_t n_events : {1, 2, 9}) {
        tovel_context_event_expose(context);
        events.clear();
        cancel_at = n_events;
        EXPECT_EQ(tovel_tiler_draw_to_pixbuf(tiler, 30, 20, 3, FALSE), nullptr);
        EXPECT_EQ(events.size(), n_events);
        EXPECT_FALSE(tovel_context_get_is_frozen(context));
        // An expose may reuse the frame on show, so one new draw proves that the tile was not
        // taken for it.
        shape->priv->n_draws = 0;
        tovel_context_event_expose(context);
        EXPECT_EQ(shape->priv->n_draws, 1) << "the last tile must not stay on show";
    }
}

TEST_F(TilerTest, RefusesWhatItCannotRender) {
    const ExpectLog too_small("context size (128 by 96) is too small for tile rendering");
    EXPECT_EQ(render_tiles(12), nullptr);
    const ExpectLog too_large("assertion");
    // Twice G_MAXINT does not fit in an int, so the size must be refused before it is multiplied.
    EXPECT_FALSE(tovel_tiler_draw_to_signal(tiler, G_MAXINT, 1, 2, FALSE));
    // The drawable is destroyed from within the tile's own drawing, so the tiler has to check the
    // size again afterwards. This comes after the first check, whose message needs the size 128 by
    // 96.
    shape->priv->on_draw = [this](auto*) { tovel_pbuffer_destroy(small); };
    const ExpectLog lost("context size (0 by 0) is too small for tile rendering");
    EXPECT_FALSE(tovel_tiler_draw_to_signal(tiler, 10, 10, 1, FALSE)) << "its only tile was lost";
    tovel_tiler_set_context(tiler, nullptr);
    const ExpectLog no_context("`tiler->context != NULL'");
    EXPECT_EQ(render_tiles(1), nullptr);
}

}  // namespace
}  // namespace tovel::test
