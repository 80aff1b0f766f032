/* Runs a command and prints its peak resident memory, in KiB, on standard error's
 * last line: "peak-kib N".
 *
 *   peak COMMAND ARG...
 *
 * For the whole-process figures: a process inherits the peak of the one it is
 * forked from, so a command started straight from the comparison script would
 * report at least the script's own; started from this small program, it reports
 * its own. Exits with the command's status. */
#define _DEFAULT_SOURCE
#include <stdio.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: peak COMMAND ARG...\n");
    return 2;
  }
  const pid_t child = fork();
  if (child < 0) return 1;
  if (child == 0) {
    execvp(argv[1], argv + 1);
    perror(argv[1]);
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  if (wait4(child, &status, 0, &usage) < 0) return 1;
  fprintf(stderr, "peak-kib %ld\n", usage.ru_maxrss);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
