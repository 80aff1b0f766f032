// Random byte strings for tokens, keys and passwords, from the system's secure
// generator: getrandom on Linux, getentropy where a system has that instead,
// BCryptGenRandom on Windows (chosen when the plug-in is configured). Never the C
// library's rand, which a caller's srand would steer.
#ifndef ZRV_PLUGIN_BYTES_SECURE_RANDOM_H_
#define ZRV_PLUGIN_BYTES_SECURE_RANDOM_H_

#include <cstddef>
#include <cstdint>

#include "rb_plugin_interface.h"

// SecureRandomBytesZRV(length, alphabet)
// "SecureRandomBytesZRV(length as integer, alphabet as string) as string":
// `length` bytes. A nil or empty alphabet gives bytes 0..255, tagged EncodingNone.
// Otherwise each byte is drawn uniformly from the distinct stored bytes of
// `alphabet` (a byte listed twice is no likelier than another), by rejection: a
// random byte r below 256 - 256 % k (k the number of distinct bytes) picks the
// (r % k)-th, any other r is drawn again, so no byte is favoured. The result
// carries the alphabet's encoding tag, or EncodingNone for a UTF-16 or UTF-32
// alphabet. A length of 0 or less, a generator that fails or memory that cannot
// be had: nil.
// Example: (8, "01") gives eight bytes each 0 or 1, such as 01101001.
REALstringStruct* SecureRandomBytesZRV(int32_t length, REALstringStruct* alphabet);

// FillSecureRandom(out, n)
// Fills `n` bytes from the system's generator; false when it fails. Short reads and
// interrupted calls are retried.
bool FillSecureRandom(unsigned char* out, size_t n);

#endif  // ZRV_PLUGIN_BYTES_SECURE_RANDOM_H_
