/* bench-launch PROGRAM [ARGS...]: runs the program as a child of this small
 * process and writes the child's peak resident memory (KiB) to peak.txt.
 *
 * A process that is spawned from the benchmark starts out sharing the
 * benchmark's memory, and the kernel counts that towards its peak; a child
 * forked from this tiny static program starts out with almost nothing, so its
 * peak is the program's own. */
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 2) return 127;
  const pid_t pid = fork();
  if (pid < 0) return 127;
  if (pid == 0) {
    execv(argv[1], argv + 1);
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  if (wait4(pid, &status, 0, &usage) != pid) return 127;
  FILE* out = fopen("peak.txt", "w");
  if (out == NULL) return 127;
  fprintf(out, "%ld\n", usage.ru_maxrss);
  if (fclose(out) != 0) return 127;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 127;
}
