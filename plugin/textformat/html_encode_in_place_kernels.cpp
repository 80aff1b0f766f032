#include "textformat/html_encode_in_place_kernels.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/cpu_level.h"
#include "textformat/html_entity_table.h"
#include "textformat/html_lanes_kernels.h"
#include "textformat/html_references.h"

#if defined(ZRV_X86_KERNELS)
#include <immintrin.h>
#elif defined(ZRV_NEON_KERNELS)
#include <arm_neon.h>
#endif

namespace zrv::html {
namespace {

// ---------------------------------------------------------------------------------
// The portable form: a step at a time, each step a stretch of plain bytes copied
// in one 16-byte move and the one character after it. How long each stretch is
// follows no pattern in such text, and costs no branch here. The vector forms
// take the same steps for what their windows leave (the last bytes, the room
// before the block grows).

// Copies the sixteen bytes at `p` to `out` and returns the mask of those that do
// not pass unchanged (bit k for byte k): the bytes before the lowest bit set are
// the plain text the copy keeps.
unsigned CopySixteenFindStopsScalar(const unsigned char* p, unsigned char* out) {
  std::memcpy(out, p, 16);
  unsigned stops = 0;
  for (unsigned k = 0; k < 16; ++k) stops |= static_cast<unsigned>(p[k] >= 0x80 || !kPlainAscii[p[k]]) << k;
  return stops;
}

template <unsigned (*CopySixteenFindStops)(const unsigned char*, unsigned char*)>
MixedStop EncodeSteps(const unsigned char* in, size_t n, size_t i, unsigned char* out, unsigned char* end) {
  while (n - i >= 16 && end - out >= static_cast<ptrdiff_t>(kEncodeStepRoom)) {
    const unsigned stops = CopySixteenFindStops(in + i, out);
    if (stops == 0) break;
    const auto plain = static_cast<size_t>(__builtin_ctz(stops));
    i += plain;
    out += plain;
    const size_t read = EncodeCharacter(in + i, n - i, out);
    if (read == 0) return {i, out, true};
    i += read;
  }
  return {i, out, false};
}

MixedStop EncodeMixedScalar(const unsigned char* in, size_t n, size_t i, unsigned char* out, unsigned char* end) {
  return EncodeSteps<CopySixteenFindStopsScalar>(in, n, i, out, end);
}

#if defined(ZRV_X86_KERNELS) || defined(ZRV_NEON_KERNELS)

// Mixed text a window at a time: the sixteen bytes from a character's start are
// classified at once, and the UTF-16 unit each position would start is taken
// for all sixteen by vector arithmetic. Writing is then a walk over the
// window's stops (the specials and the characters beyond ASCII), each a 16-byte
// move of the plain bytes before it and the table's text of its unit: no
// character is decoded on its own, and no branch follows its length.

// The bytes, from the start of a window, a window needs readable: the plain
// bytes before a stop are copied with a 16-byte move from anywhere within it.
constexpr size_t kWindowReach = 32;
// The output room a window needs: at most six bytes of output for each of its
// sixteen bytes; the last move's overrun is the caller's kEncodeOverrun.
constexpr size_t kWindowRoom = 16 * kMostOutputPerByte;

// Writes a window of `taken` bytes at `p` whose stops are `items`: the plain
// bytes before each with one move of the window's width `kWidth` (so `p` has
// 2 * kWidth bytes readable, and the output kWidth of overrun), then the text
// of its unit from `units`. `lengths` holds the bytes of the character each
// position starts. False for a character beyond the forms' ranges.
template <size_t kWidth>
[[gnu::always_inline]] inline bool WriteStops(const unsigned char* p, const uint16_t* units,
                                               const unsigned char* lengths, uint64_t items, size_t taken,
                                               unsigned char*& out) {
  unsigned char* cursor = out;
  size_t from = 0;  // the first byte not yet written
  while (items != 0) {
    const size_t k = static_cast<unsigned>(__builtin_ctzll(items));
    items &= items - 1;
    // The plain bytes before the stop; runs longer than 16 are rare in text
    // that has many stops.
    std::memcpy(cursor, p + from, 16);
    for (size_t more = 16; more < kWidth && k - from > more; more += 16) {
      std::memcpy(cursor + more, p + from + more, 16);
    }
    cursor += k - from;
    from = k + lengths[k];
    const uint16_t unit = units[k];
    if (unit < kNumberedFrom) {
      std::memcpy(cursor, kByteTexts.bytes[unit], kUnitTextUnits);
      cursor += kByteTexts.bytes[unit][kLengthSlot];
      continue;
    }
    const unsigned char* c = p + k;
    if (c[0] >= 0xF0) {
      // The structure is known good: what is left is the range.
      const uint32_t code = (c[0] & 0x07u) << 18 | (c[1] & 0x3Fu) << 12 | (c[2] & 0x3Fu) << 6 | (c[3] & 0x3Fu);
      if (c[0] > 0xF4 || code - 0x10000 > 0xFFFFF) return false;
      const uint32_t offset = code - 0x10000;
      std::memcpy(cursor, kSurrogateTexts.bytes[offset >> 10], 8);
      std::memcpy(cursor + 8, kSurrogateTexts.bytes[0x400 + (offset & 0x3FF)], 8);
      cursor += 16;
      continue;
    }
    // From 10000 on, or below the form's range.
    uint32_t code = 0;
    if (ReadUtf8Sequence(c, 4, code) == 0) return false;
    cursor = EncodeCodePoint(code, cursor);
  }
  std::memcpy(cursor, p + from, 16);
  for (size_t more = 16; more < kWidth && taken - from > more; more += 16) {
    std::memcpy(cursor + more, p + from + more, 16);
  }
  out = cursor + (taken - from);
  return true;
}

#endif

#if defined(ZRV_X86_KERNELS)

// ---------------------------------------------------------------------------------
// SSE2: windows of 16 bytes.

// The unit each of the sixteen positions of `v` would start: an ASCII byte
// itself, the unit of a two- or three-byte form, and
// 0xFFFF for a four-byte lead and for a form below its range (C0, C1, E0
// overlong; compared as signed, so units from 0x8000 get it too, and those go
// the long way anyway).
struct WindowUnitsSse2 {
  [[gnu::always_inline]] static void Units(const unsigned char*, __m128i v, uint16_t* units) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i v1 = _mm_srli_si128(v, 1);
    const __m128i v2 = _mm_srli_si128(v, 2);
    const auto decode = [](__m128i b0, __m128i b1, __m128i b2) {
      const __m128i low6 = _mm_set1_epi16(0x3F);
      const __m128i t1 = _mm_and_si128(b1, low6);
      const __m128i t2 = _mm_and_si128(b2, low6);
      const __m128i two = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(b0, _mm_set1_epi16(0x1F)), 6), t1);
      // The lead's bits above the unit's sixteen fall out of the lane.
      const __m128i three = _mm_or_si128(_mm_or_si128(_mm_slli_epi16(b0, 12), _mm_slli_epi16(t1, 6)), t2);
      const __m128i isThree = _mm_cmpgt_epi16(b0, _mm_set1_epi16(0xDF));
      __m128i unit = _mm_xor_si128(two, _mm_and_si128(_mm_xor_si128(three, two), isThree));
      const __m128i least = _mm_xor_si128(_mm_set1_epi16(0x80), _mm_and_si128(isThree, _mm_set1_epi16(0x880)));
      unit = _mm_or_si128(unit, _mm_cmplt_epi16(unit, least));
      unit = _mm_or_si128(unit, _mm_cmpgt_epi16(b0, _mm_set1_epi16(0xEF)));
      const __m128i isAscii = _mm_cmplt_epi16(b0, _mm_set1_epi16(0x80));
      return _mm_xor_si128(unit, _mm_and_si128(_mm_xor_si128(b0, unit), isAscii));
    };
    _mm_store_si128(reinterpret_cast<__m128i*>(units),
                    decode(_mm_unpacklo_epi8(v, zero), _mm_unpacklo_epi8(v1, zero), _mm_unpacklo_epi8(v2, zero)));
    _mm_store_si128(reinterpret_cast<__m128i*>(units + 8),
                    decode(_mm_unpackhi_epi8(v, zero), _mm_unpackhi_epi8(v1, zero), _mm_unpackhi_epi8(v2, zero)));
  }
};

// Encodes the characters that lie wholly within the sixteen bytes `v` at `p`
// (kWindowReach bytes readable from `p`, the first at a character's start) at
// `out`, which has kWindowRoom bytes and the block's overrun ahead of it;
// `stops` marks the bytes that are not plain ASCII. Returns the bytes taken
// (13 to 16: a character cut by the window's end is the next window's), or 0
// when the window holds a sequence that is not well-formed as ReadUtf8Sequence
// reads UTF-8.
//
// The masks check the structure: each lead byte (0xC0 and above) is followed by
// as many continuation bytes as it asks for, and no other byte is one. What
// lies within a sequence is checked where its unit is taken: a two- or
// three-byte form below its range (C0, C1, E0 overlong) is given the unit
// 0xFFFF, as are four-byte leads, so those stops, like every unit from 10000
// on, go the long way, which rejects what is out of range (surrogates, F0 and
// F4 out of range, leads from F5).
template <typename Decode>
[[gnu::always_inline]] inline size_t EncodeWindow(const unsigned char* p, __m128i v, unsigned stops,
                                                   unsigned char*& out) {
  const auto bits = [](__m128i lanes) { return static_cast<unsigned>(_mm_movemask_epi8(lanes)); };
  const auto all = [](int b) { return _mm_set1_epi8(static_cast<char>(b)); };
  // Bytes compare as signed: 0x80 to 0xFF are the negative ones, in order.
  const unsigned follow = bits(_mm_cmplt_epi8(v, all(0xC0)));  // 0x80-0xBF
  const unsigned leads = bits(v) & ~follow;
  const unsigned fromE0 = bits(_mm_cmpgt_epi8(v, all(0xDF))) & leads;
  const unsigned fromF0 = bits(_mm_cmpgt_epi8(v, all(0xEF))) & leads;
  // Bits past the window belong to a character cut by its end.
  const unsigned expected = leads << 1 | fromE0 << 2 | fromF0 << 3;
  if (((expected ^ follow) & 0xFFFFu) != 0) return 0;
  // A well-formed window holds at most one character cut by its end.
  const unsigned cut = (leads & 0x8000u) | (fromE0 & 0xC000u) | (fromF0 & 0xE000u);
  const auto taken = static_cast<size_t>(__builtin_ctz(cut | 0x10000u));

  // The unit each position would start. Lanes of continuation bytes are never
  // read.
  alignas(32) uint16_t units[16];
  Decode::Units(p, v, units);

  // The bytes each character takes: one for ASCII and one more from C0, from E0
  // and from F0.
  alignas(16) unsigned char lengths[16];
  {
    const __m128i high = _mm_cmplt_epi8(v, _mm_setzero_si128());
    __m128i length = _mm_set1_epi8(1);
    length = _mm_sub_epi8(length, _mm_and_si128(_mm_cmpgt_epi8(v, all(0xBF)), high));
    length = _mm_sub_epi8(length, _mm_and_si128(_mm_cmpgt_epi8(v, all(0xDF)), high));
    length = _mm_sub_epi8(length, _mm_and_si128(_mm_cmpgt_epi8(v, all(0xEF)), high));
    _mm_store_si128(reinterpret_cast<__m128i*>(lengths), length);
  }
  return WriteStops<16>(p, units, lengths, stops & ~follow & ((1u << taken) - 1), taken, out) ? taken : 0;
}

// Encodes windows from `i` for as long as kWindowReach bytes are left, `end`
// leaves kWindowRoom, and each window holds a byte that is not plain ASCII.
template <typename Decode>
[[gnu::always_inline]] inline MixedStop EncodeWindowsLoop(const unsigned char* in, size_t n, size_t i,
                                                             unsigned char* out, unsigned char* end) {
  while (n - i >= kWindowReach && end - out >= static_cast<ptrdiff_t>(kWindowRoom)) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    const auto stops = static_cast<unsigned>(_mm_movemask_epi8(SpecialBytes(v)));
    if (stops == 0) break;
    const size_t taken = EncodeWindow<Decode>(in + i, v, stops, out);
    if (taken == 0) return {i, out, true};
    i += taken;
  }
  return {i, out, false};
}

unsigned CopySixteenFindStopsSse2(const unsigned char* p, unsigned char* out) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
  return static_cast<unsigned>(_mm_movemask_epi8(SpecialBytes(v)));
}

MixedStop EncodeMixedSse2(const unsigned char* in, size_t n, size_t i, unsigned char* out, unsigned char* end) {
  const MixedStop run = EncodeWindowsLoop<WindowUnitsSse2>(in, n, i, out, end);
  if (run.illFormed) return run;
  return EncodeSteps<CopySixteenFindStopsSse2>(in, n, run.read, run.out, end);
}

// ---------------------------------------------------------------------------------
// AVX2: windows of 64 and 32 bytes, then those of SSE2.

// The units of the sixteen positions from `p` as WindowUnitsSse2 gives them, in
// one 32-byte vector, from bytes read where they stand (18 from `p`), so that
// positions near the end see the bytes after them.
ZRV_TARGET_AVX2 inline __m256i WidenAvx2(const unsigned char* q) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q)));
}

ZRV_TARGET_AVX2 inline void WindowUnitsAvx2(const unsigned char* p, uint16_t* units) {
  const __m256i b0 = WidenAvx2(p);
  const __m256i low6 = _mm256_set1_epi16(0x3F);
  const __m256i t1 = _mm256_and_si256(WidenAvx2(p + 1), low6);
  const __m256i t2 = _mm256_and_si256(WidenAvx2(p + 2), low6);
  const __m256i two = _mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(b0, _mm256_set1_epi16(0x1F)), 6), t1);
  const __m256i three = _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi16(b0, 12), _mm256_slli_epi16(t1, 6)), t2);
  const __m256i isThree = _mm256_cmpgt_epi16(b0, _mm256_set1_epi16(0xDF));
  __m256i unit = _mm256_blendv_epi8(two, three, isThree);
  const __m256i least = _mm256_blendv_epi8(_mm256_set1_epi16(0x80), _mm256_set1_epi16(0x800), isThree);
  unit = _mm256_or_si256(unit, _mm256_cmpgt_epi16(least, unit));
  unit = _mm256_or_si256(unit, _mm256_cmpgt_epi16(b0, _mm256_set1_epi16(0xEF)));
  unit = _mm256_blendv_epi8(unit, b0, _mm256_cmpgt_epi16(_mm256_set1_epi16(0x80), b0));
  _mm256_store_si256(reinterpret_cast<__m256i*>(units), unit);
}

// Windows of 32 bytes: half the steps, and half the loop exits the stops'
// count makes the processor guess, per byte.
constexpr size_t kWideReach = 64;
// Six bytes of output a byte at most, and the plain moves' overrun past the
// block's own.
constexpr size_t kWideRoom = 32 * kMostOutputPerByte + 32 - kEncodeOverrun;

ZRV_TARGET_AVX2 inline uint32_t BitsAvx2(__m256i lanes) {
  return static_cast<uint32_t>(_mm256_movemask_epi8(lanes));
}

// The bytes of the character each of the 32 positions of `v` starts, at
// `lengths`: one for ASCII and one more from C0, from E0 and from F0.
ZRV_TARGET_AVX2 inline void LengthsAvx2(__m256i v, unsigned char* lengths) {
  const __m256i high = _mm256_cmpgt_epi8(_mm256_setzero_si256(), v);
  const __m256i fromC0 = _mm256_and_si256(_mm256_cmpgt_epi8(v, _mm256_set1_epi8(static_cast<char>(0xBF))), high);
  const __m256i fromE0 = _mm256_and_si256(_mm256_cmpgt_epi8(v, _mm256_set1_epi8(static_cast<char>(0xDF))), high);
  const __m256i fromF0 = _mm256_and_si256(_mm256_cmpgt_epi8(v, _mm256_set1_epi8(static_cast<char>(0xEF))), high);
  __m256i length = _mm256_sub_epi8(_mm256_set1_epi8(1), fromC0);
  length = _mm256_sub_epi8(_mm256_sub_epi8(length, fromE0), fromF0);
  _mm256_store_si256(reinterpret_cast<__m256i*>(lengths), length);
}

// EncodeWindow for the 32 bytes `v` at `p`, with kWideReach bytes readable and
// kWideRoom of room; returns the bytes taken (29 to 32) or 0.
ZRV_TARGET_AVX2 inline size_t EncodeWideWindowAvx2(const unsigned char* p, __m256i v, uint32_t stops,
                                                           unsigned char*& out) {
  // Bytes compare as signed: 0x80 to 0xFF are the negative ones, in order.
  const uint32_t follow = BitsAvx2(_mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(0xC0)), v));  // 0x80-0xBF
  const uint32_t leads = BitsAvx2(v) & ~follow;
  const uint32_t fromE0 = BitsAvx2(_mm256_cmpgt_epi8(v, _mm256_set1_epi8(static_cast<char>(0xDF)))) & leads;
  const uint32_t fromF0 = BitsAvx2(_mm256_cmpgt_epi8(v, _mm256_set1_epi8(static_cast<char>(0xEF)))) & leads;
  const uint64_t expected = uint64_t{leads} << 1 | uint64_t{fromE0} << 2 | uint64_t{fromF0} << 3;
  if (static_cast<uint32_t>(expected ^ follow) != 0) return 0;
  const uint32_t cut = (leads & 0x80000000u) | (fromE0 & 0xC0000000u) | (fromF0 & 0xE0000000u);
  const auto taken = static_cast<size_t>(__builtin_ctzll(uint64_t{cut} | uint64_t{1} << 32));
  alignas(32) uint16_t units[32];
  WindowUnitsAvx2(p, units);
  WindowUnitsAvx2(p + 16, units + 16);
  alignas(32) unsigned char lengths[32];
  LengthsAvx2(v, lengths);
  const uint64_t items = stops & ~follow & ((uint64_t{1} << taken) - 1);
  return WriteStops<32>(p, units, lengths, items, taken, out) ? taken : 0;
}

// Windows of 64 bytes, from two 32-byte vectors: the stops' loop, whose exit
// the processor cannot foresee, is left half as often again.
constexpr size_t kWidestReach = 128;
constexpr size_t kWidestRoom = 64 * kMostOutputPerByte + 64 - kEncodeOverrun;

// EncodeWindow for the 64 bytes `v0` and `v1` at `p`, with kWidestReach bytes
// readable and kWidestRoom of room; returns the bytes taken (61 to 64) or 0.
ZRV_TARGET_AVX2 inline size_t EncodeWidestWindowAvx2(const unsigned char* p, __m256i v0, __m256i v1,
                                                             uint64_t stops, unsigned char*& out) {
  const __m256i c0 = _mm256_set1_epi8(static_cast<char>(0xC0));
  const __m256i df = _mm256_set1_epi8(static_cast<char>(0xDF));
  const __m256i ef = _mm256_set1_epi8(static_cast<char>(0xEF));
  const auto both = [](uint32_t low, uint32_t high) { return uint64_t{low} | uint64_t{high} << 32; };
  const uint64_t follow = both(BitsAvx2(_mm256_cmpgt_epi8(c0, v0)), BitsAvx2(_mm256_cmpgt_epi8(c0, v1)));
  const uint64_t leads = both(BitsAvx2(v0), BitsAvx2(v1)) & ~follow;
  const uint64_t fromE0 = both(BitsAvx2(_mm256_cmpgt_epi8(v0, df)), BitsAvx2(_mm256_cmpgt_epi8(v1, df))) & leads;
  const uint64_t fromF0 = both(BitsAvx2(_mm256_cmpgt_epi8(v0, ef)), BitsAvx2(_mm256_cmpgt_epi8(v1, ef))) & leads;
  // Bits past the window fall out of the word: they belong to a character cut
  // by its end, which the next window checks.
  const uint64_t expected = leads << 1 | fromE0 << 2 | fromF0 << 3;
  if ((expected ^ follow) != 0) return 0;
  const uint64_t cut = (leads & uint64_t{1} << 63) | (fromE0 & uint64_t{3} << 62) | (fromF0 & uint64_t{7} << 61);
  const size_t taken = cut != 0 ? static_cast<unsigned>(__builtin_ctzll(cut)) : 64;
  alignas(32) uint16_t units[64];
  for (size_t k = 0; k < 64; k += 16) WindowUnitsAvx2(p + k, units + k);
  alignas(32) unsigned char lengths[64];
  LengthsAvx2(v0, lengths);
  LengthsAvx2(v1, lengths + 32);
  const uint64_t items = stops & ~follow & (~uint64_t{0} >> (64 - taken));
  return WriteStops<64>(p, units, lengths, items, taken, out) ? taken : 0;
}

struct WindowUnitsFromMemoryAvx2 {
  ZRV_TARGET_AVX2 static void Units(const unsigned char* p, __m128i, uint16_t* units) {
    WindowUnitsAvx2(p, units);
  }
};

ZRV_TARGET_AVX2 MixedStop EncodeWindowsAvx2(const unsigned char* in, size_t n, size_t i, unsigned char* out,
                                            unsigned char* end) {
  while (n - i >= kWidestReach && end - out >= static_cast<ptrdiff_t>(kWidestRoom)) {
    const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i + 32));
    const uint64_t stops = uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(SpecialBytesAvx2(v0)))} |
                           uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(SpecialBytesAvx2(v1)))} << 32;
    // Thirty-two plain bytes: a stretch worth a scan, as for the narrower windows.
    if (static_cast<uint32_t>(stops) == 0) return {i, out, false};
    const size_t taken = EncodeWidestWindowAvx2(in + i, v0, v1, stops, out);
    if (taken == 0) return {i, out, true};
    i += taken;
  }
  while (n - i >= kWideReach && end - out >= static_cast<ptrdiff_t>(kWideRoom)) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    const auto stops = static_cast<uint32_t>(_mm256_movemask_epi8(SpecialBytesAvx2(v)));
    if (stops == 0) return {i, out, false};
    const size_t taken = EncodeWideWindowAvx2(in + i, v, stops, out);
    if (taken == 0) return {i, out, true};
    i += taken;
  }
  return EncodeWindowsLoop<WindowUnitsFromMemoryAvx2>(in, n, i, out, end);
}

MixedStop EncodeMixedAvx2(const unsigned char* in, size_t n, size_t i, unsigned char* out, unsigned char* end) {
  const MixedStop run = EncodeWindowsAvx2(in, n, i, out, end);
  if (run.illFormed) return run;
  return EncodeSteps<CopySixteenFindStopsSse2>(in, n, run.read, run.out, end);
}

#endif  // ZRV_X86_KERNELS

#if defined(ZRV_NEON_KERNELS)

// ---------------------------------------------------------------------------------
// NEON: windows of 16 bytes, as SSE2's.

// The unit each of the sixteen positions of `v` would start, as WindowUnitsSse2
// gives it.
inline void WindowUnitsNeon(uint8x16_t v, uint16_t* units) {
  const uint8x16_t zero = vdupq_n_u8(0);
  const uint8x16_t v1 = vextq_u8(v, zero, 1);
  const uint8x16_t v2 = vextq_u8(v, zero, 2);
  const auto decode = [](uint16x8_t b0, uint16x8_t b1, uint16x8_t b2) {
    const uint16x8_t low6 = vdupq_n_u16(0x3F);
    const uint16x8_t t1 = vandq_u16(b1, low6);
    const uint16x8_t t2 = vandq_u16(b2, low6);
    const uint16x8_t two = vorrq_u16(vshlq_n_u16(vandq_u16(b0, vdupq_n_u16(0x1F)), 6), t1);
    // The lead's bits above the unit's sixteen fall out of the lane.
    const uint16x8_t three = vorrq_u16(vorrq_u16(vshlq_n_u16(b0, 12), vshlq_n_u16(t1, 6)), t2);
    const uint16x8_t isThree = vcgtq_u16(b0, vdupq_n_u16(0xDF));
    uint16x8_t unit = vbslq_u16(isThree, three, two);
    const uint16x8_t least = vbslq_u16(isThree, vdupq_n_u16(0x800), vdupq_n_u16(0x80));
    // Compared as signed, as SSE2 does: units from 0x8000 go the long way too.
    unit = vorrq_u16(unit, vcltq_s16(vreinterpretq_s16_u16(unit), vreinterpretq_s16_u16(least)));
    unit = vorrq_u16(unit, vcgtq_u16(b0, vdupq_n_u16(0xEF)));
    return vbslq_u16(vcltq_u16(b0, vdupq_n_u16(0x80)), b0, unit);
  };
  vst1q_u16(units, decode(vmovl_u8(vget_low_u8(v)), vmovl_u8(vget_low_u8(v1)), vmovl_u8(vget_low_u8(v2))));
  vst1q_u16(units + 8, decode(vmovl_high_u8(v), vmovl_high_u8(v1), vmovl_high_u8(v2)));
}

// EncodeWindow (the SSE2 form's) in NEON lanes.
inline size_t EncodeWindowNeon(const unsigned char* p, uint8x16_t v, uint32_t stops, unsigned char*& out) {
  const uint32_t follow = ByteMask(vceqq_u8(vandq_u8(v, vdupq_n_u8(0xC0)), vdupq_n_u8(0x80)));  // 0x80-0xBF
  const uint32_t leads = ByteMask(HighBytes(v)) & ~follow;
  const uint32_t fromE0 = ByteMask(vcgeq_u8(v, vdupq_n_u8(0xE0))) & leads;
  const uint32_t fromF0 = ByteMask(vcgeq_u8(v, vdupq_n_u8(0xF0))) & leads;
  const uint32_t expected = leads << 1 | fromE0 << 2 | fromF0 << 3;
  if (((expected ^ follow) & 0xFFFFu) != 0) return 0;
  const uint32_t cut = (leads & 0x8000u) | (fromE0 & 0xC000u) | (fromF0 & 0xE000u);
  const auto taken = static_cast<size_t>(__builtin_ctz(cut | 0x10000u));
  alignas(16) uint16_t units[16];
  WindowUnitsNeon(v, units);
  alignas(16) unsigned char lengths[16];
  uint8x16_t length = vdupq_n_u8(1);
  length = vsubq_u8(length, vcgeq_u8(v, vdupq_n_u8(0xC0)));
  length = vsubq_u8(length, vcgeq_u8(v, vdupq_n_u8(0xE0)));
  length = vsubq_u8(length, vcgeq_u8(v, vdupq_n_u8(0xF0)));
  vst1q_u8(lengths, length);
  return WriteStops<16>(p, units, lengths, stops & ~follow & ((1u << taken) - 1), taken, out) ? taken : 0;
}

MixedStop EncodeWindowsNeon(const unsigned char* in, size_t n, size_t i, unsigned char* out, unsigned char* end) {
  while (n - i >= kWindowReach && end - out >= static_cast<ptrdiff_t>(kWindowRoom)) {
    const uint8x16_t v = vld1q_u8(in + i);
    const uint32_t stops = ByteMask(SpecialBytesNeon(v));
    if (stops == 0) break;
    const size_t taken = EncodeWindowNeon(in + i, v, stops, out);
    if (taken == 0) return {i, out, true};
    i += taken;
  }
  return {i, out, false};
}

unsigned CopySixteenFindStopsNeon(const unsigned char* p, unsigned char* out) {
  const uint8x16_t v = vld1q_u8(p);
  vst1q_u8(out, v);
  return ByteMask(SpecialBytesNeon(v));
}

MixedStop EncodeMixedNeon(const unsigned char* in, size_t n, size_t i, unsigned char* out, unsigned char* end) {
  const MixedStop run = EncodeWindowsNeon(in, n, i, out, end);
  if (run.illFormed) return run;
  return EncodeSteps<CopySixteenFindStopsNeon>(in, n, run.read, run.out, end);
}

#endif  // ZRV_NEON_KERNELS

HtmlEncodeKernels ChooseKernels(CpuLevel level) {
#if defined(ZRV_X86_KERNELS)
  if (Includes(level, CpuLevel::kAvx2)) return {EncodeMixedAvx2};
  if (Includes(level, CpuLevel::kSse2)) return {EncodeMixedSse2};
#elif defined(ZRV_NEON_KERNELS)
  if (Includes(level, CpuLevel::kNeon)) return {EncodeMixedNeon};
#endif
  (void)level;
  return {EncodeMixedScalar};
}

}  // namespace

const HtmlEncodeKernels& ChosenHtmlEncodeKernels() {
  static const HtmlEncodeKernels kernels = ChooseKernels(SimdLevel());
  return kernels;
}

}  // namespace zrv::html
