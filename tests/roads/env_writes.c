// Preloaded into the launcher by a road (LD_PRELOAD): writes one line to the file named by
// ROVU_ENV_WRITES_LOG for every change of the process environment (setenv, unsetenv of a
// variable that is set, putenv, clearenv), saying whether a second thread had been started by
// then. Changing the environment beside a running thread is undefined (the other thread may be
// reading it), so a road expects no line that says "after". An unsetenv of a variable that is
// not set changes nothing and is not written (GTK makes a few as it starts). Only the launcher
// is watched: the preload is taken out of the environment its children inherit as it loads.
// Threads count from main() on: JavaScriptCore's memory scavenger starts while the libraries
// load, before any code of the program runs, and nothing the program does can come before it
// (the log says how many such threads there were).
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int log_fd = -1;
static atomic_int threads_started;

static void note(const char* call, const char* name) {
    if (log_fd < 0) return;
    char line[512];
    const int length = snprintf(line, sizeof line, "%d %s %.*s %s\n", (int)getpid(), call,
                                (int)strcspn(name ? name : "", "="), name ? name : "",
                                atomic_load(&threads_started) ? "after" : "before");
    if (length > 0) (void)!write(log_fd, line, (size_t)length);
}

// The launcher is the program named rovu or rovu-e2e; what starts it (env, setpriv, a shell)
// passes the preload on untouched.
static int is_launcher(void) {
    char exe[4096];
    const ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (length <= 0) return 0;
    exe[length] = '\0';
    const char* name = strrchr(exe, '/');
    name = name ? name + 1 : exe;
    return strcmp(name, "rovu") == 0 || strcmp(name, "rovu-e2e") == 0;
}

__attribute__((constructor)) static void start_watching(void) {
    if (!is_launcher()) return;
    const char* path = getenv("ROVU_ENV_WRITES_LOG");
    if (path && *path) log_fd = open(path, O_WRONLY | O_APPEND | O_CLOEXEC);
    int (*real_unsetenv)(const char*) = (int (*)(const char*))dlsym(RTLD_NEXT, "unsetenv");
    real_unsetenv("LD_PRELOAD");
    real_unsetenv("ROVU_ENV_WRITES_LOG");
}

int __libc_start_main(int (*main)(int, char**, char**), int argc, char** argv,
                      void (*init)(void), void (*fini)(void), void (*rtld_fini)(void),
                      void* stack_end) {
    int (*real)(int (*)(int, char**, char**), int, char**, void (*)(void), void (*)(void),
                void (*)(void), void*) = dlsym(RTLD_NEXT, "__libc_start_main");
    const int before_main = atomic_exchange(&threads_started, 0);
    if (log_fd >= 0) {
        char line[128];
        const int length = snprintf(line, sizeof line, "%d main %d threads started by libraries\n",
                                    (int)getpid(), before_main);
        if (length > 0) (void)!write(log_fd, line, (size_t)length);
    }
    return real(main, argc, argv, init, fini, rtld_fini, stack_end);
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                   void* arg) {
    static int (*real)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    if (!real) real = dlsym(RTLD_NEXT, "pthread_create");
    atomic_fetch_add(&threads_started, 1);
    return real(thread, attr, start, arg);
}

int setenv(const char* name, const char* value, int overwrite) {
    static int (*real)(const char*, const char*, int);
    if (!real) real = dlsym(RTLD_NEXT, "setenv");
    note("setenv", name);
    return real(name, value, overwrite);
}

int unsetenv(const char* name) {
    static int (*real)(const char*);
    if (!real) real = dlsym(RTLD_NEXT, "unsetenv");
    if (getenv(name)) note("unsetenv", name);
    return real(name);
}

int putenv(char* entry) {
    static int (*real)(char*);
    if (!real) real = dlsym(RTLD_NEXT, "putenv");
    note("putenv", entry);
    return real(entry);
}

int clearenv(void) {
    static int (*real)(void);
    if (!real) real = dlsym(RTLD_NEXT, "clearenv");
    note("clearenv", "");
    return real();
}
