#include "transfer/hex_kernels.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/cpu_level.h"
#include "common/digits.h"
#include "transfer/hex_digit_kernels.h"

#if defined(ZRV_X86_KERNELS)
#include <immintrin.h>
#elif defined(ZRV_NEON_KERNELS)
#include <arm_neon.h>
#endif

namespace zrv {
namespace {

// ---------------------------------------------------------------------------
// Portable forms: one table lookup per byte. They take whatever the vector forms
// leave over, and everything at the scalar level.

void WriteHexDigitsScalar(const unsigned char* in, size_t length, char* out) {
  for (size_t i = 0; i < length; ++i) {
    std::memcpy(out + 2 * i, kHexPairs[in[i]].data(), 2);
  }
}

// At -O3 GCC turns this loop into emulated gathers (one scalar load per lane and
// the inserts to build the vector), which runs at about half the speed of the
// plain loop it builds at -O2. The vector kernels below do the real work; the
// portable form is kept a plain loop.
#if defined(__clang__)
void ReadHexPairsScalar(const unsigned char* digits, size_t count, unsigned char* out) {
#pragma clang loop vectorize(disable)
  for (size_t i = 0; i < count; ++i) {
    out[i] = static_cast<unsigned char>((LenientHexDigitValue(digits[2 * i]) << 4) |
                                        LenientHexDigitValue(digits[2 * i + 1]));
  }
}
#else
__attribute__((optimize("no-tree-vectorize"))) void ReadHexPairsScalar(const unsigned char* digits, size_t count,
                                                                       unsigned char* out) {
  for (size_t i = 0; i < count; ++i) {
    out[i] = static_cast<unsigned char>((LenientHexDigitValue(digits[2 * i]) << 4) |
                                        LenientHexDigitValue(digits[2 * i + 1]));
  }
}
#endif

#if defined(ZRV_X86_KERNELS)

// ---------------------------------------------------------------------------
// Vector forms. Each takes whole blocks from *at on, moves *at past them and
// leaves the rest to the next narrower form; every load and store lies inside the
// block it belongs to.
//
// A digit is computed, not looked up: nibble n becomes n + '0', plus 7 more when
// n > 9 ('9' + 1 + 7 == 'A'), or one byte shuffle through the digit set where
// there is one (SSSE3 and up). A character's lenient value is c - '0' when that
// is at most 9, (c | 0x20) - 'a' + 10 when (c | 0x20) - 'a' is at most 5 (the
// OR folds upper case onto lower case and maps no other byte into 'a'..'f'), and
// 0 otherwise; the range tests are unsigned, as min(x, bound) == x.

// 16 bytes to 32 digits per block. With kStreaming the stores go past the cache and
// `out + 2 * *at` must lie on a 16-byte boundary.
template <bool kStreaming>
void WriteHexDigitsSse2(const unsigned char* in, size_t length, char* out, size_t* at) {
  const __m128i low_nibble = _mm_set1_epi8(0x0F);
  const __m128i nine = _mm_set1_epi8(9);
  const __m128i zero_digit = _mm_set1_epi8('0');
  const __m128i letter_gap = _mm_set1_epi8('A' - '9' - 1);
  auto digits = [&](__m128i n) {
    return _mm_add_epi8(_mm_add_epi8(n, zero_digit), _mm_and_si128(_mm_cmpgt_epi8(n, nine), letter_gap));
  };
  size_t i = *at;
  for (; i + 16 <= length; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    const __m128i high = digits(_mm_and_si128(_mm_srli_epi16(v, 4), low_nibble));
    const __m128i low = digits(_mm_and_si128(v, low_nibble));
    auto* o = reinterpret_cast<__m128i*>(out + 2 * i);
    if constexpr (kStreaming) {
      _mm_stream_si128(o, _mm_unpacklo_epi8(high, low));
      _mm_stream_si128(o + 1, _mm_unpackhi_epi8(high, low));
    } else {
      _mm_storeu_si128(o, _mm_unpacklo_epi8(high, low));
      _mm_storeu_si128(o + 1, _mm_unpackhi_epi8(high, low));
    }
  }
  *at = i;
}

// 32 bytes to 64 digits per block. The in-lane unpacks interleave the low and the
// high eight bytes of each 128-bit lane, so the quarters of the input are first
// reordered (0, 2, 1, 3) for the two stores to come out in input order. With
// kStreaming the stores go past the cache and `out + 2 * *at` must lie on a 32-byte
// boundary.
template <bool kStreaming>
ZRV_TARGET_AVX2 void WriteHexDigitsAvx2(const unsigned char* in, size_t length, char* out, size_t* at) {
  const __m256i low_nibble = _mm256_set1_epi8(0x0F);
  const __m256i digit_set =
      _mm256_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F', '0', '1', '2',
                       '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F');
  size_t i = *at;
  for (; i + 32 <= length; i += 32) {
    const __m256i v = _mm256_permute4x64_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i)), 0xD8);
    const __m256i high = _mm256_shuffle_epi8(digit_set, _mm256_and_si256(_mm256_srli_epi16(v, 4), low_nibble));
    const __m256i low = _mm256_shuffle_epi8(digit_set, _mm256_and_si256(v, low_nibble));
    auto* o = reinterpret_cast<__m256i*>(out + 2 * i);
    if constexpr (kStreaming) {
      _mm256_stream_si256(o, _mm256_unpacklo_epi8(high, low));
      _mm256_stream_si256(o + 1, _mm256_unpackhi_epi8(high, low));
    } else {
      _mm256_storeu_si256(o, _mm256_unpacklo_epi8(high, low));
      _mm256_storeu_si256(o + 1, _mm256_unpackhi_epi8(high, low));
    }
  }
  *at = i;
}

// The lenient value of each of 16 characters.
inline __m128i LenientValuesSse2(__m128i c) {
  const __m128i d = _mm_sub_epi8(c, _mm_set1_epi8('0'));
  const __m128i l = _mm_sub_epi8(_mm_or_si128(c, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
  const __m128i is_digit = _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(9)), d);
  const __m128i is_letter = _mm_cmpeq_epi8(_mm_min_epu8(l, _mm_set1_epi8(5)), l);
  return _mm_or_si128(_mm_and_si128(is_digit, d), _mm_and_si128(is_letter, _mm_add_epi8(l, _mm_set1_epi8(10))));
}

// 32 characters to 16 bytes per block. In each 16-bit lane the first character's
// value is the low byte; the pair's byte is low << 4 | high, at most 0xFF, so the
// unsigned saturating pack keeps it whole.
void ReadHexPairsSse2(const unsigned char* digits, size_t count, unsigned char* out, size_t* at) {
  const __m128i low_byte = _mm_set1_epi16(0x00FF);
  auto bytes = [&](__m128i v) {
    return _mm_or_si128(_mm_slli_epi16(_mm_and_si128(v, low_byte), 4), _mm_srli_epi16(v, 8));
  };
  size_t i = *at;
  for (; i + 16 <= count; i += 16) {
    const auto* p = reinterpret_cast<const __m128i*>(digits + 2 * i);
    const __m128i first = bytes(LenientValuesSse2(_mm_loadu_si128(p)));
    const __m128i second = bytes(LenientValuesSse2(_mm_loadu_si128(p + 1)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(first, second));
  }
  *at = i;
}

ZRV_TARGET_AVX2 inline __m256i LenientValuesAvx2(__m256i c) {
  __m256i is_digit;
  return HexDigitValuesAvx2(c, is_digit);
}

// 64 characters to 32 bytes per block. One multiply-add per 16-bit lane makes
// first * 16 + second; the pack works per 128-bit lane, so its quarters come out
// in the order (0, 2, 1, 3) and are put back in place before the store.
ZRV_TARGET_AVX2 void ReadHexPairsAvx2(const unsigned char* digits, size_t count, unsigned char* out, size_t* at) {
  const __m256i weights = _mm256_set1_epi16(0x0110);  // bytes 16, 1
  size_t i = *at;
  for (; i + 32 <= count; i += 32) {
    const auto* p = reinterpret_cast<const __m256i*>(digits + 2 * i);
    const __m256i first = _mm256_maddubs_epi16(LenientValuesAvx2(_mm256_loadu_si256(p)), weights);
    const __m256i second = _mm256_maddubs_epi16(LenientValuesAvx2(_mm256_loadu_si256(p + 1)), weights);
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(first, second), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), packed);
  }
  *at = i;
}

// A dump's lines of up to 16 input bytes: the line's 32 digits are made in two
// vectors, and each 16 bytes of the line are two shuffles of those vectors and
// the line's text bytes, chosen by the layout once per call.
struct LineShuffles {
  size_t chunks;
  __m128i from_first[DumpLineLayout::kLongestLine / 16];
  __m128i from_second[DumpLineLayout::kLongestLine / 16];
  __m128i text[DumpLineLayout::kLongestLine / 16];
};

ZRV_TARGET_AVX2 size_t WriteDumpLinesAvx2(const unsigned char* in, size_t length, const DumpLineLayout& layout,
                                          char* out) {
  LineShuffles shuffles{};
  shuffles.chunks = (layout.length + 15) / 16;
  for (size_t c = 0; c < shuffles.chunks; ++c) {
    alignas(16) uint8_t first[16];
    alignas(16) uint8_t second[16];
    alignas(16) unsigned char text[16];
    for (size_t k = 0; k < 16; ++k) {
      const size_t p = 16 * c + k;
      const uint8_t d = p < layout.length ? layout.digit[p] : DumpLineLayout::kNotADigit;
      first[k] = d < 16 ? d : 0x80;
      second[k] = d != DumpLineLayout::kNotADigit && d >= 16 ? static_cast<uint8_t>(d - 16) : 0x80;
      text[k] = p < layout.length && d == DumpLineLayout::kNotADigit ? layout.text[p] : 0;
    }
    shuffles.from_first[c] = _mm_load_si128(reinterpret_cast<const __m128i*>(first));
    shuffles.from_second[c] = _mm_load_si128(reinterpret_cast<const __m128i*>(second));
    shuffles.text[c] = _mm_load_si128(reinterpret_cast<const __m128i*>(text));
  }
  const __m128i low_nibble = _mm_set1_epi8(0x0F);
  const __m128i digit_set =
      _mm_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F');
  size_t lines = 0;
  for (size_t at = 0; at + 16 <= length; at += layout.bytes, ++lines) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at));
    const __m128i high = _mm_shuffle_epi8(digit_set, _mm_and_si128(_mm_srli_epi16(v, 4), low_nibble));
    const __m128i low = _mm_shuffle_epi8(digit_set, _mm_and_si128(v, low_nibble));
    const __m128i first = _mm_unpacklo_epi8(high, low);  // the digits of bytes 0-7
    const __m128i second = _mm_unpackhi_epi8(high, low);  // and of bytes 8-15
    for (size_t c = 0; c < shuffles.chunks; ++c) {
      const __m128i chunk = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(first, shuffles.from_first[c]),
                                                      _mm_shuffle_epi8(second, shuffles.from_second[c])),
                                         shuffles.text[c]);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * c), chunk);
    }
    out += layout.length;
  }
  return lines;
}

// Full lengths at each level: the widest form first, each narrower one taking
// what the wider left, the portable loop the rest.

void WriteHexDigitsSse2Form(const unsigned char* in, size_t length, char* out) {
  size_t i = 0;
  WriteHexDigitsSse2<false>(in, length, out, &i);
  WriteHexDigitsScalar(in + i, length - i, out + 2 * i);
}

void WriteHexDigitsAvx2Form(const unsigned char* in, size_t length, char* out) {
  size_t i = 0;
  WriteHexDigitsAvx2<false>(in, length, out, &i);
  WriteHexDigitsSse2<false>(in, length, out, &i);
  WriteHexDigitsScalar(in + i, length - i, out + 2 * i);
}

// Whole cache lines from the first 64-byte boundary of the digits on; an odd
// `out` never reaches one, and takes the cached path.
template <bool kAvx2>
void WriteHexDigitsStreamingForm(const unsigned char* in, size_t length, char* out) {
  size_t i = 0;
  if ((reinterpret_cast<uintptr_t>(out) & 1) == 0) {
    const size_t head = ((64 - (reinterpret_cast<uintptr_t>(out) & 63)) & 63) / 2;
    i = head < length ? head : length;
    WriteHexDigitsScalar(in, i, out);
    if constexpr (kAvx2) {
      WriteHexDigitsAvx2<true>(in, length, out, &i);
    } else {
      WriteHexDigitsSse2<true>(in, length, out, &i);
    }
    // Streaming stores are weakly ordered: fence them before the digits are read.
    _mm_sfence();
  }
  if constexpr (kAvx2) {
    WriteHexDigitsAvx2Form(in + i, length - i, out + 2 * i);
  } else {
    WriteHexDigitsSse2Form(in + i, length - i, out + 2 * i);
  }
}

void ReadHexPairsSse2Form(const unsigned char* digits, size_t count, unsigned char* out) {
  size_t i = 0;
  ReadHexPairsSse2(digits, count, out, &i);
  ReadHexPairsScalar(digits + 2 * i, count - i, out + i);
}

void ReadHexPairsAvx2Form(const unsigned char* digits, size_t count, unsigned char* out) {
  size_t i = 0;
  ReadHexPairsAvx2(digits, count, out, &i);
  ReadHexPairsSse2(digits, count, out, &i);
  ReadHexPairsScalar(digits + 2 * i, count - i, out + i);
}

#endif  // ZRV_X86_KERNELS

#if defined(ZRV_NEON_KERNELS)

// ---------------------------------------------------------------------------
// NEON forms. The interleaving stores and loads (vst2q / vld2q) pair the high and
// the low digit of each byte, so no unpack or pack is needed.

// 16 bytes to 32 digits per block.
void WriteHexDigitsNeon(const unsigned char* in, size_t length, char* out) {
  const uint8x16_t digit_set = vld1q_u8(reinterpret_cast<const uint8_t*>(khex));
  const uint8x16_t low_nibble = vdupq_n_u8(0x0F);
  size_t i = 0;
  for (; i + 16 <= length; i += 16) {
    const uint8x16_t v = vld1q_u8(in + i);
    uint8x16x2_t digits;
    digits.val[0] = vqtbl1q_u8(digit_set, vshrq_n_u8(v, 4));
    digits.val[1] = vqtbl1q_u8(digit_set, vandq_u8(v, low_nibble));
    vst2q_u8(reinterpret_cast<uint8_t*>(out + 2 * i), digits);
  }
  WriteHexDigitsScalar(in + i, length - i, out + 2 * i);
}

// 32 characters to 16 bytes per block.
void ReadHexPairsNeon(const unsigned char* digits, size_t count, unsigned char* out) {
  size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const uint8x16x2_t pairs = vld2q_u8(digits + 2 * i);
    uint8x16_t is_digit;
    const uint8x16_t high = HexDigitValuesNeon(pairs.val[0], is_digit);
    const uint8x16_t low = HexDigitValuesNeon(pairs.val[1], is_digit);
    vst1q_u8(out + i, vorrq_u8(vshlq_n_u8(high, 4), low));
  }
  ReadHexPairsScalar(digits + 2 * i, count - i, out + i);
}

// As WriteDumpLinesAvx2: a table lookup with an index of 16 or more gives 0, as
// the x86 shuffle does for an index with its top bit set.
size_t WriteDumpLinesNeon(const unsigned char* in, size_t length, const DumpLineLayout& layout, char* out) {
  constexpr size_t kChunks = DumpLineLayout::kLongestLine / 16;
  const size_t chunks = (layout.length + 15) / 16;
  uint8x16_t from_first[kChunks];
  uint8x16_t from_second[kChunks];
  uint8x16_t text[kChunks];
  for (size_t c = 0; c < chunks; ++c) {
    uint8_t first[16];
    uint8_t second[16];
    uint8_t line_text[16];
    for (size_t k = 0; k < 16; ++k) {
      const size_t p = 16 * c + k;
      const uint8_t d = p < layout.length ? layout.digit[p] : DumpLineLayout::kNotADigit;
      first[k] = d < 16 ? d : 0x80;
      second[k] = d != DumpLineLayout::kNotADigit && d >= 16 ? static_cast<uint8_t>(d - 16) : 0x80;
      line_text[k] = p < layout.length && d == DumpLineLayout::kNotADigit ? layout.text[p] : 0;
    }
    from_first[c] = vld1q_u8(first);
    from_second[c] = vld1q_u8(second);
    text[c] = vld1q_u8(line_text);
  }
  const uint8x16_t digit_set = vld1q_u8(reinterpret_cast<const uint8_t*>(khex));
  const uint8x16_t low_nibble = vdupq_n_u8(0x0F);
  size_t lines = 0;
  for (size_t at = 0; at + 16 <= length; at += layout.bytes, ++lines) {
    const uint8x16_t v = vld1q_u8(in + at);
    const uint8x16_t high = vqtbl1q_u8(digit_set, vshrq_n_u8(v, 4));
    const uint8x16_t low = vqtbl1q_u8(digit_set, vandq_u8(v, low_nibble));
    const uint8x16_t first = vzip1q_u8(high, low);  // the digits of bytes 0-7
    const uint8x16_t second = vzip2q_u8(high, low);  // and of bytes 8-15
    for (size_t c = 0; c < chunks; ++c) {
      const uint8x16_t chunk =
          vorrq_u8(vorrq_u8(vqtbl1q_u8(first, from_first[c]), vqtbl1q_u8(second, from_second[c])), text[c]);
      vst1q_u8(reinterpret_cast<uint8_t*>(out + 16 * c), chunk);
    }
    out += layout.length;
  }
  return lines;
}

#endif  // ZRV_NEON_KERNELS

size_t WriteDumpLinesNone(const unsigned char*, size_t, const DumpLineLayout&, char*) { return 0; }

// The line kernels' own limits, checked once per call before a form runs.
template <size_t (*kForm)(const unsigned char*, size_t, const DumpLineLayout&, char*)>
size_t WriteDumpLinesChecked(const unsigned char* in, size_t length, const DumpLineLayout& layout, char* out) {
  if (layout.bytes == 0 || layout.bytes > 16 || layout.length > DumpLineLayout::kLongestLine) return 0;
  return kForm(in, length, layout, out);
}

HexKernels KernelsFor(CpuLevel level) {
  HexKernels kernels = {WriteHexDigitsScalar, WriteHexDigitsScalar, ReadHexPairsScalar, WriteDumpLinesNone};
#if defined(ZRV_X86_KERNELS)
  if (Includes(level, CpuLevel::kSse2)) {
    kernels = {WriteHexDigitsSse2Form, WriteHexDigitsStreamingForm<false>, ReadHexPairsSse2Form, WriteDumpLinesNone};
  }
  if (Includes(level, CpuLevel::kAvx2)) {
    kernels = {WriteHexDigitsAvx2Form, WriteHexDigitsStreamingForm<true>, ReadHexPairsAvx2Form,
               WriteDumpLinesChecked<WriteDumpLinesAvx2>};
  }
#elif defined(ZRV_NEON_KERNELS)
  if (Includes(level, CpuLevel::kNeon)) {
    kernels = {WriteHexDigitsNeon, WriteHexDigitsNeon, ReadHexPairsNeon, WriteDumpLinesChecked<WriteDumpLinesNeon>};
  }
#endif
  (void)level;
  return kernels;
}

}  // namespace

const HexKernels& ChosenHexKernels() {
  static const HexKernels kernels = KernelsFor(SimdLevel());
  return kernels;
}

}  // namespace zrv
