/* A library the window benchmark preloads into the real program: it wraps
 * glfwSwapBuffers, so each presented frame is seen with the CPU time its
 * thread spent since the one before, and once a second writes the figures
 * of the last second to the file VYR_FRAME_PROBE names:
 *
 *     <frames> <thread CPU ns> <wall ns> <process CPU ns>
 *
 * (the process's CPU counts the renderer's own threads, which shade the
 * pixels on a software renderer).
 * one line per second, appended. With VYR_FRAME_TIMES set as well, every
 * presented frame's wall time (CLOCK_MONOTONIC, ns) goes to that file, one
 * a line, so that the gaps between frames can be told. The program itself
 * knows nothing of it. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

typedef struct GLFWwindow GLFWwindow;
typedef void (*swap_fn)(GLFWwindow*);

static long long now_ns(clockid_t clock) {
    struct timespec ts;
    clock_gettime(clock, &ts);
    return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

static long long window_start_wall = -1, window_start_cpu = 0, window_start_process = 0, frames = 0;

void glfwSwapBuffers(GLFWwindow* window) {
    static swap_fn real = 0;
    if (!real) real = (swap_fn)dlsym(RTLD_NEXT, "glfwSwapBuffers");
    real(window);
    const long long wall = now_ns(CLOCK_MONOTONIC), cpu = now_ns(CLOCK_THREAD_CPUTIME_ID),
                    process = now_ns(CLOCK_PROCESS_CPUTIME_ID);
    static FILE* times = 0;
    static int times_tried = 0;
    if (!times_tried) {
        times_tried = 1;
        const char* times_path = getenv("VYR_FRAME_TIMES");
        if (times_path) times = fopen(times_path, "a");
    }
    if (times) {
        fprintf(times, "%lld\n", wall);
        fflush(times);
    }
    if (window_start_wall < 0) {
        window_start_wall = wall;
        window_start_cpu = cpu;
        window_start_process = process;
        return;
    }
    ++frames;
    if (wall - window_start_wall < 1000000000LL) return;
    const char* path = getenv("VYR_FRAME_PROBE");
    FILE* f = path ? fopen(path, "a") : 0;
    if (f) {
        fprintf(f, "%lld %lld %lld %lld\n", frames, cpu - window_start_cpu, wall - window_start_wall,
                process - window_start_process);
        fclose(f);
    }
    frames = 0;
    window_start_wall = wall;
    window_start_cpu = cpu;
    window_start_process = process;
}
