/// Deferred GL jobs: work from places that have no current GL context, such as finalizers. The next
/// draw of any context runs them; all contexts share their textures and display lists.
#pragma once

#include <glib.h>

struct TovelContext;

using TovelGlJobFunc = void (*)(TovelContext* context, gpointer data);

/// Creates the queue; the first use does so too.
void tovel_gl_queue_init();

/// Queues `func(context, data)`. Safe from any thread.
void tovel_gl_queue_push(TovelGlJobFunc func, gpointer data);

/// Queues the deletion of one texture name. Safe from any thread.
void tovel_gl_queue_delete_texture(guint texture);

/// Runs jobs in order until none is left. The GL context of `context` must be current.
void tovel_gl_queue_run(TovelContext* context);
