// A program of its own, since the library starts once per process. It runs without a display.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/base/toveldebug.h"
#include "lib/base/tovelowners.h"
#include "lib/drawables/tovelinit.h"
#include "lib/drawables/tovelpbuffer.h"
#include "lib/scene/tovelcontext.h"

TEST(StartUp, ReadsItsOptionsOnceAndSurvivesWithoutADisplay) {
    g_unsetenv("DISPLAY");
    g_setenv("TOVEL_DEBUG", "misc", TRUE);
    g_setenv("TOVEL2_HIDDEN_OPTIONS", "use_copy_pixels ,redraw_on_expose", TRUE);
    // The option appears with its value as the next argument, with its value after an equals sign,
    // and last with no value at all. All three forms must be removed, leaving the list
    // null-terminated.
    const char* arguments[] = {
        "prog",          "--tovel-debug", "draw", "file", "--tovel-debug=event,select",
        "--tovel-debug", nullptr};
    int argc = 6;
    char** argv = const_cast<char**>(arguments);
    tovel_init(&argc, &argv);

    EXPECT_EQ(std::vector<std::string>(argv, argv + argc),
              (std::vector<std::string>{"prog", "file"}));
    EXPECT_EQ(argv[argc], nullptr);
    // Changed after the first start, so if the second call read the environment again, the flags
    // would no longer be the union of the variable and the arguments.
    g_setenv("TOVEL_DEBUG", "all", TRUE);
    tovel_init(nullptr, nullptr);
    EXPECT_EQ(tovel_get_debug_flags(),
              TOVEL_DEBUG_MISC | TOVEL_DEBUG_DRAW | TOVEL_DEBUG_EVENT | TOVEL_DEBUG_SELECT);

    // A context can be made without a display, whereas a pixel buffer must fail with an error.
    const tovel::Ref context = tovel::adopt(tovel_context_new(nullptr));
    EXPECT_TRUE(tovel_context_get_redraw_on_expose(context));
    EXPECT_TRUE(tovel_context_get_use_swap_buffers(context));

    GError* error = nullptr;
    EXPECT_EQ(tovel_pbuffer_new(8, 8, &error), nullptr);
    EXPECT_TRUE(g_error_matches(error, tovel_pbuffer_error_quark(), TOVEL_PBUFFER_ERROR_NOVIEW));
    g_clear_error(&error);
}
