// Runs a command as its own child and writes on descriptor 3 what that
// child used: "<peak resident KiB> <user µs> <system µs>". The benchmarks
// start every side through it: a process started straight from a large
// benchmark process would count the benchmark's own resident memory as
// its peak (the kernel carries the parent's high-water mark over an exec),
// while a child of this small process starts from almost nothing.
//
//   bench_child COMMAND [ARGUMENTS...]   exits with the command's status
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_child COMMAND [ARGUMENTS...]\n");
        return 2;
    }
    const pid_t pid = fork();
    if (pid < 0) return 127;
    if (pid == 0) {
        ::close(3);
        execvp(argv[1], argv + 1);
        std::perror(argv[1]);
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) < 0) return 127;
    const auto micros = [](const timeval& t) { return static_cast<long long>(t.tv_sec) * 1000000 + t.tv_usec; };
    dprintf(3, "%ld %lld %lld\n", usage.ru_maxrss, micros(usage.ru_utime), micros(usage.ru_stime));
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}
