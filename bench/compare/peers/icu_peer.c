/* One timed measurement of ICU's windows-1252 converter for bench/compare.
 *
 *   icu_peer OP FILE SECONDS
 *
 * OP is decode_windows1252 (FILE's bytes as windows-1252 to UTF-8) or
 * encode_windows1252 (FILE's UTF-8 to windows-1252, a character without a byte
 * skipped), both through ucnv_convertEx with ICU's own pivot buffer, as a program
 * converting between the two would call it. Reads FILE before the clock starts,
 * converts it once to warm up, then again and again until SECONDS have passed, and
 * prints {"rate": bytes of input per second}. With the prefix short_ (short_decode_
 * windows1252, short_encode_windows1252) FILE holds short strings as records (a
 * 4-byte little-endian length and the bytes), each converted by a call of its own,
 * and the rate is calls per second. */
#define _POSIX_C_SOURCE 199309L
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
  const char* op = argc == 4 ? argv[1] : "";
  const int is_short = strncmp(op, "short_", 6) == 0;
  if (is_short) op += 6;
  const int decode = strcmp(op, "decode_windows1252") == 0;
  if (!decode && strcmp(op, "encode_windows1252") != 0) {
    fprintf(stderr, "usage: icu_peer [short_]decode_windows1252|[short_]encode_windows1252 FILE SECONDS\n");
    return 2;
  }
  FILE* f = fopen(argv[2], "rb");
  if (f == NULL) {
    perror(argv[2]);
    return 1;
  }
  fseek(f, 0, SEEK_END);
  const long size = ftell(f);
  fseek(f, 0, SEEK_SET);
  char* input = malloc((size_t)size + 1);
  if (input == NULL || size <= 0 || fread(input, 1, (size_t)size, f) != (size_t)size) return 1;
  fclose(f);
  const size_t room = (size_t)size * 3 + 16;
  char* output = malloc(room);
  UErrorCode status = U_ZERO_ERROR;
  UConverter* utf8 = ucnv_open("UTF-8", &status);
  UConverter* cp1252 = ucnv_open("windows-1252", &status);
  if (U_FAILURE(status) || output == NULL) {
    fprintf(stderr, "ICU: %s\n", u_errorName(status));
    return 1;
  }
  ucnv_setFromUCallBack(cp1252, UCNV_FROM_U_CALLBACK_SKIP, NULL, NULL, NULL, &status);
  UConverter* to = decode ? utf8 : cp1252;
  UConverter* from = decode ? cp1252 : utf8;

  const double seconds = atof(argv[3]);
  if (is_short) {
    /* The records' offsets and lengths, before the clock starts. */
    size_t count = 0, at = 0;
    size_t offsets[4096], lengths[4096];
    while (at + 4 <= (size_t)size && count < 4096) {
      const unsigned char* p = (const unsigned char*)input + at;
      const size_t n = (size_t)p[0] | (size_t)p[1] << 8 | (size_t)p[2] << 16 | (size_t)p[3] << 24;
      offsets[count] = at + 4;
      lengths[count++] = n;
      at += 4 + n;
    }
    size_t made = 0;
    volatile size_t written = 0;
    const double begin = now();
    double spent;
    do {
      for (int round = 0; round < 16; ++round) {
        for (size_t k = 0; k < count; ++k) {
          char* target = output;
          const char* source = input + offsets[k];
          status = U_ZERO_ERROR;
          ucnv_convertEx(to, from, &target, output + room, &source, source + lengths[k], NULL, NULL, NULL, NULL, 1,
                         1, &status);
          written += (size_t)(target - output);
        }
      }
      made += 16 * count;
      spent = now() - begin;
    } while (spent < seconds);
    printf("{\"rate\": %.6g}\n", (double)made / spent);
    return 0;
  }
  size_t calls = 0;
  volatile size_t sink = 0;
  const double start = now();
  double elapsed;
  do {
    char* target = output;
    const char* source = input;
    status = U_ZERO_ERROR;
    ucnv_convertEx(to, from, &target, output + room, &source, input + size, NULL, NULL, NULL, NULL, 1, 1,
                   &status);
    if (U_FAILURE(status)) {
      fprintf(stderr, "ICU: %s\n", u_errorName(status));
      return 1;
    }
    sink += (size_t)(target - output);
    ++calls;
    elapsed = now() - start;
  } while (elapsed < seconds || calls < 2);
  printf("{\"rate\": %.6g}\n", (double)calls * (double)size / elapsed);
  return 0;
}
