/* A login shell that says when it was started: appends the wall-clock time, in Unix
 * milliseconds with microseconds, to the file named by ROVU_BENCH_STAMPS, then execs bash with
 * the same arguments. Given as SHELL, it lets the benchmarks see from outside when the shipped
 * launcher starts its login-shell probe, the first thing its first command does, without any
 * hook inside the launcher. Both sides of a benchmark run it, so both pay for it.
 *
 *   ROVU_BENCH_STAMPS=FILE SHELL=/path/to/shell_stamp program
 */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char** argv) {
    (void)argc;
    const char* file = getenv("ROVU_BENCH_STAMPS");
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    if (file) {
        const int fd = open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) {
            dprintf(fd, "%lld.%03ld\n", (long long)now.tv_sec * 1000 + now.tv_nsec / 1000000,
                    (now.tv_nsec % 1000000) / 1000);
            close(fd);
        }
    }
    argv[0] = "bash";
    execv("/bin/bash", argv);
    perror("shell_stamp: /bin/bash");
    return 127;
}
