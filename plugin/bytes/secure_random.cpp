#include "bytes/secure_random.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "frame/host_interface.h"
#include "frame/memory_blocks.h"
#include "hoststring/result_strings.h"

#if defined(ZRV_HAVE_GETRANDOM)
#include <sys/random.h>
#elif defined(ZRV_HAVE_GETENTROPY)
#include <unistd.h>
#if __has_include(<sys/random.h>)
#include <sys/random.h>
#endif
#elif defined(_WIN32)
#include <windows.h>
#include <bcrypt.h>
#else
#error "no secure random generator known for this system"
#endif

namespace {

constexpr uint32_t kEncodingNone = 0x0000FFFF;
constexpr uint32_t kEncodingUTF16 = 0x00000100;
constexpr uint32_t kEncodingUTF32 = 0x0C000100;

// The most one request asks for: getrandom answers at most 32 MiB - 1 bytes a call,
// getentropy at most 256, BCryptGenRandom a ULONG's worth.
#if defined(ZRV_HAVE_GETRANDOM)
constexpr size_t kLargestRequest = size_t{1} << 24;
#elif defined(ZRV_HAVE_GETENTROPY)
constexpr size_t kLargestRequest = 256;
#else
constexpr size_t kLargestRequest = size_t{1} << 30;
#endif

bool FillOnce(unsigned char* out, size_t n, size_t* got) {
#if defined(ZRV_HAVE_GETRANDOM)
  const ssize_t r = getrandom(out, n, 0);
  if (r < 0) {
    *got = 0;
    return errno == EINTR;
  }
  *got = static_cast<size_t>(r);
  return true;
#elif defined(ZRV_HAVE_GETENTROPY)
  if (getentropy(out, n) != 0) return false;
  *got = n;
  return true;
#else
  if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, out, static_cast<ULONG>(n), BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
    return false;
  }
  *got = n;
  return true;
#endif
}

}  // namespace

bool FillSecureRandom(unsigned char* out, size_t n) {
  while (n > 0) {
    size_t got = 0;
    if (!FillOnce(out, n < kLargestRequest ? n : kLargestRequest, &got)) return false;
    out += got;
    n -= got;
  }
  return true;
}

REALstringStruct* SecureRandomBytesZRV(int32_t length, REALstringStruct* alphabet) {
  if (length <= 0) return nullptr;
  const size_t n = static_cast<size_t>(length);
  const StoredBytes letters = ReadStoredBytes(alphabet);

  // The distinct bytes in the order they first occur; the order changes nothing
  // about the odds, only which byte a draw names.
  unsigned char distinct[256];
  int k = 0;
  bool seen[256] = {};
  for (int32_t i = 0; i < letters.length; ++i) {
    const unsigned char c = letters.data[i];
    if (!seen[c]) {
      seen[c] = true;
      distinct[k++] = c;
    }
  }

  UninitializedBuffer<unsigned char> out(n);
  unsigned char* bytes = out.get();
  if (bytes == nullptr) return nullptr;

  if (k == 0 || k == 256) {
    if (!FillSecureRandom(bytes, n)) return nullptr;
  } else if (k == 1) {
    // One choice needs no draw: every byte is that one.
    std::memset(bytes, distinct[0], n);
  } else {
    // pick[r]: the byte a draw r names, or -1 for a draw that would favour the first
    // 256 % k bytes and is drawn again.
    int16_t pick[256];
    const int limit = 256 - 256 % k;
    for (int r = 0; r < 256; ++r) pick[r] = r < limit ? distinct[r % k] : int16_t{-1};
    // Draws land in the unfilled tail and are compacted in place towards the front:
    // the write position never passes the read position.
    size_t filled = 0;
    while (filled < n) {
      unsigned char* tail = bytes + filled;
      const size_t want = n - filled;
      if (!FillSecureRandom(tail, want)) return nullptr;
      size_t w = 0;
      for (size_t r = 0; r < want; ++r) {
        const int16_t c = pick[tail[r]];
        tail[w] = static_cast<unsigned char>(c);
        w += c >= 0;
      }
      filled += w;
    }
  }
  // The alphabet's tag, except where its units are wider than a byte: bytes drawn
  // one by one from UTF-16 or UTF-32 text form no units of it (and the host would
  // convert them as if they did), so they are raw bytes.
  uint32_t encoding = k == 0 ? kEncodingNone : REALGetStringEncoding(alphabet);
  if (encoding == kEncodingUTF16 || encoding == kEncodingUTF32) encoding = kEncodingNone;
  return REALBuildUnicodeString(bytes, length, encoding);
}
