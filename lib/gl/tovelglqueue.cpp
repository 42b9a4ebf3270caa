/*
 * Keeps one process-wide queue of heap-allocated jobs: any thread pushes, and a draw with a
 * current context pops, runs and frees them.
 */
#include "lib/gl/tovelglqueue.h"

#include <GL/gl.h>

#include <memory>

#include "lib/base/tovelcheck.h"

namespace {

struct Job {
    TovelGlJobFunc func;
    gpointer data;
};

GAsyncQueue* jobs() {
    static GAsyncQueue* const queue = g_async_queue_new();
    return queue;
}

// The name itself is packed into `data`, so nothing needs freeing.
void delete_texture(TovelContext* /*context*/, gpointer data) {
    const GLuint texture = GPOINTER_TO_UINT(data);
    glDeleteTextures(1, &texture);
}

}  // namespace

void tovel_gl_queue_init() { jobs(); }

void tovel_gl_queue_push(TovelGlJobFunc func, gpointer data) {
    TOVEL_RETURN_IF_FAIL(func != nullptr);
    g_async_queue_push(jobs(), new Job{func, data});
}

void tovel_gl_queue_delete_texture(guint texture) {
    tovel_gl_queue_push(delete_texture, GUINT_TO_POINTER(texture));
}

void tovel_gl_queue_run(TovelContext* context) {
    // try_pop gives null instead of waiting, and a job pushed by a running job is run in this same
    // loop.
    while (const std::unique_ptr<Job> job{static_cast<Job*>(g_async_queue_try_pop(jobs()))}) {
        job->func(context, job->data);
    }
}
