// run_measured: runs one command and reports, on standard error, its wall
// time and its processor time (user + system) in seconds and its peak
// resident memory in KiB, the last two from the kernel's own accounting of
// the finished child (getrusage through wait4). On a busy machine the
// processor time is the steadier of the two.
//
//   run_measured command [words ...]
//
// The command's standard output is passed through. Exits with the
// command's status, or 127 when it could not be started.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

namespace {

double now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: run_measured command [words ...]\n");
    return 2;
  }
  const double start = now();
  pid_t child = fork();
  if (child < 0) {
    perror("run_measured: fork");
    return 127;
  }
  if (child == 0) {
    execvp(argv[1], argv + 1);
    perror("run_measured: exec");
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) < 0) {
    perror("run_measured: wait4");
    return 127;
  }
  const double seconds = now() - start;
  const double cpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6 +
                     usage.ru_stime.tv_sec + usage.ru_stime.tv_usec * 1e-6;
  fprintf(stderr, "run_measured: %.6f s %.6f s %ld KiB\n", seconds, cpu,
          usage.ru_maxrss);
  if (WIFEXITED(status))
    return WEXITSTATUS(status);
  return 128 + WTERMSIG(status);
}
