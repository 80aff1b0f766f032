/* One timed measurement of C's snprintf for bench/compare.
 *
 *   snprintf_peer FORMAT FILE SECONDS
 *
 * FORMAT is e3 ("%.3e") or f99 ("%.99f"); FILE holds doubles, little-endian, one
 * after another. Formats them in turn, round and round, until SECONDS have passed
 * and prints {"rate": calls per second}. */
#define _POSIX_C_SOURCE 199309L
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
  if (argc != 4 || (strcmp(argv[1], "e3") != 0 && strcmp(argv[1], "f99") != 0)) {
    fprintf(stderr, "usage: snprintf_peer e3|f99 FILE SECONDS\n");
    return 2;
  }
  const char* format = strcmp(argv[1], "e3") == 0 ? "%.3e" : "%.99f";
  FILE* f = fopen(argv[2], "rb");
  if (f == NULL) {
    perror(argv[2]);
    return 1;
  }
  fseek(f, 0, SEEK_END);
  const size_t count = (size_t)ftell(f) / sizeof(double);
  fseek(f, 0, SEEK_SET);
  double* values = malloc(count * sizeof(double));
  if (values == NULL || count == 0 || fread(values, sizeof(double), count, f) != count) return 1;
  fclose(f);

  const double seconds = atof(argv[3]);
  char text[512];
  size_t calls = 0, next = 0;
  volatile size_t sink = 0; /* keeps the calls from being dropped */
  const double start = now();
  double elapsed;
  do {
    for (int k = 0; k < 10000; ++k) {
      sink += (size_t)snprintf(text, sizeof text, format, values[next]);
      if (++next == count) next = 0;
    }
    calls += 10000;
    elapsed = now() - start;
  } while (elapsed < seconds);
  printf("{\"rate\": %.6g}\n", (double)calls / elapsed);
  return 0;
}
