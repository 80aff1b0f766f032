/* The machine's own cost per byte of moving bytes, the limits a codec's cost is
 * read against: memcpy, and a copy with non-temporal stores (AVX2 where the
 * processor has it, SSE2 otherwise), which write around the caches as a codec's
 * large output can.
 *
 *   copy_limits SECONDS SIZE...
 *
 * For each size in bytes, prints one line of JSON:
 *   {"size": N, "memcpy": NS_PER_BYTE, "stream": NS_PER_BYTE}
 * Both buffers are allocated and written once before timing, so no copy pays for
 * the kernel's first touch of a page. Each figure is the median of seven batches,
 * each batch as many copies as fill SECONDS / 7 (at least one). */
#define _GNU_SOURCE
#include <immintrin.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

enum { kBatches = 7 };

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

/* The head up to the destination's 32-byte boundary and the tail are copied with
 * memcpy; the middle is loaded unaligned and stored aligned, past the caches. */
__attribute__((target("avx2"))) static void stream_copy_avx2(char* dst, const char* src, size_t n) {
  size_t head = (32 - ((uintptr_t)dst & 31)) & 31;
  if (head > n) head = n;
  memcpy(dst, src, head);
  size_t i = head;
  for (; i + 128 <= n; i += 128) {
    __m256i a = _mm256_loadu_si256((const __m256i*)(src + i));
    __m256i b = _mm256_loadu_si256((const __m256i*)(src + i + 32));
    __m256i c = _mm256_loadu_si256((const __m256i*)(src + i + 64));
    __m256i d = _mm256_loadu_si256((const __m256i*)(src + i + 96));
    _mm256_stream_si256((__m256i*)(dst + i), a);
    _mm256_stream_si256((__m256i*)(dst + i + 32), b);
    _mm256_stream_si256((__m256i*)(dst + i + 64), c);
    _mm256_stream_si256((__m256i*)(dst + i + 96), d);
  }
  for (; i + 32 <= n; i += 32) {
    _mm256_stream_si256((__m256i*)(dst + i), _mm256_loadu_si256((const __m256i*)(src + i)));
  }
  memcpy(dst + i, src + i, n - i);
  _mm_sfence();
}

static void stream_copy_sse2(char* dst, const char* src, size_t n) {
  size_t head = (16 - ((uintptr_t)dst & 15)) & 15;
  if (head > n) head = n;
  memcpy(dst, src, head);
  size_t i = head;
  for (; i + 16 <= n; i += 16) {
    _mm_stream_si128((__m128i*)(dst + i), _mm_loadu_si128((const __m128i*)(src + i)));
  }
  memcpy(dst + i, src + i, n - i);
  _mm_sfence();
}

typedef void (*copy_fn)(char*, const char*, size_t);

static void plain_copy(char* dst, const char* src, size_t n) {
  memcpy(dst, src, n);
  __asm__ volatile("" : : "r"(dst) : "memory"); /* the copy is not dropped */
}

static int compare_doubles(const void* a, const void* b) {
  const double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

/* Nanoseconds per byte of `copy` on `size` bytes: the median of the batches. */
static double measure(copy_fn copy, char* dst, const char* src, size_t size, double seconds) {
  copy(dst, src, size); /* warm: caches and branch predictors as in steady use */
  const double start = now();
  copy(dst, src, size);
  const double one = now() - start;
  const double per_batch = seconds / kBatches;
  long repeats = one > 0 ? (long)(per_batch / one) : 1000000;
  if (repeats < 1) repeats = 1;
  double costs[kBatches];
  for (int b = 0; b < kBatches; ++b) {
    const double t0 = now();
    for (long r = 0; r < repeats; ++r) copy(dst, src, size);
    costs[b] = (now() - t0) * 1e9 / ((double)repeats * (double)size);
  }
  qsort(costs, kBatches, sizeof costs[0], compare_doubles);
  return costs[kBatches / 2];
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: copy_limits SECONDS SIZE...\n");
    return 2;
  }
  const double seconds = atof(argv[1]);
  __builtin_cpu_init();
  const copy_fn stream = __builtin_cpu_supports("avx2") ? stream_copy_avx2 : stream_copy_sse2;
  for (int a = 2; a < argc; ++a) {
    const size_t size = (size_t)strtoull(argv[a], NULL, 10);
    if (size == 0) continue;
    char* src = aligned_alloc(64, (size + 63) / 64 * 64);
    char* dst = aligned_alloc(64, (size + 63) / 64 * 64);
    if (src == NULL || dst == NULL) {
      fprintf(stderr, "copy_limits: no memory for %zu bytes\n", size);
      return 1;
    }
    for (size_t i = 0; i < size; ++i) src[i] = (char)(i * 131 + (i >> 9));
    memset(dst, 1, size);
    const double m = measure(plain_copy, dst, src, size, seconds);
    const double s = measure(stream, dst, src, size, seconds);
    printf("{\"size\": %zu, \"memcpy\": %.6f, \"stream\": %.6f}\n", size, m, s);
    fflush(stdout);
    free(src);
    free(dst);
  }
  return 0;
}
