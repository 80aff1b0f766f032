#include "textformat/windows1252_kernels.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/cpu_level.h"

#if defined(ZRV_X86_KERNELS)
#include <immintrin.h>
#endif
#if defined(ZRV_NEON_KERNELS)
#include <arm_neon.h>
#endif

namespace zrv {
namespace {

// ---------------------------------------------------------------------------
// Tables, all derived from kWindows1252C1.

// The UTF-8 form of every byte value: up to three bytes and the count.
struct Utf8Form {
  std::array<uint8_t, 4> bytes;
  uint8_t length;
};

constexpr Utf8Form Utf8Of(uint32_t code) {
  if (code < 0x80) return {{static_cast<uint8_t>(code), 0, 0, 0}, 1};
  if (code < 0x800) return {{static_cast<uint8_t>(0xC0 | (code >> 6)), static_cast<uint8_t>(0x80 | (code & 0x3F)), 0, 0}, 2};
  return {{static_cast<uint8_t>(0xE0 | (code >> 12)), static_cast<uint8_t>(0x80 | ((code >> 6) & 0x3F)),
           static_cast<uint8_t>(0x80 | (code & 0x3F)), 0},
          3};
}

constexpr uint32_t CodeOf(size_t byte) {
  return byte >= 0x80 && byte < 0xA0 ? kWindows1252C1[byte - 0x80] : static_cast<uint32_t>(byte);
}

constexpr std::array<Utf8Form, 256> MakeUtf8Forms() {
  std::array<Utf8Form, 256> forms{};
  for (size_t b = 0; b < 256; ++b) forms[b] = Utf8Of(CodeOf(b));
  return forms;
}
constexpr std::array<Utf8Form, 256> kUtf8Forms = MakeUtf8Forms();
static_assert(kUtf8Forms[0x80].length == 3 && kUtf8Forms[0x80].bytes[0] == 0xE2 && kUtf8Forms[0x80].bytes[2] == 0xAC);
static_assert(kUtf8Forms[0x81].length == 2 && kUtf8Forms[0x81].bytes[0] == 0xC2 && kUtf8Forms[0x81].bytes[1] == 0x81);
static_assert(kUtf8Forms[0xE9].length == 2 && kUtf8Forms[0xE9].bytes[0] == 0xC3 && kUtf8Forms[0xE9].bytes[1] == 0xA9);

// The bytes 0x80..0x9F by the code point they stand for, for the two blocks
// (U+0100..U+02FF, U+2000..U+21FF) that hold every such code point of 0x100 and up;
// 0 where no byte stands for the code point.
struct ReverseC1 {
  std::array<uint8_t, 0x200> latin{};  // U+0100..U+02FF
  std::array<uint8_t, 0x200> punctuation{};  // U+2000..U+21FF
  std::array<bool, 0x20> controls{};  // U+0080..U+009F that stand for themselves
  bool complete = true;  // every code point found a block
};

constexpr ReverseC1 MakeReverseC1() {
  ReverseC1 reverse{};
  for (size_t k = 0; k < kWindows1252C1.size(); ++k) {
    const uint32_t code = kWindows1252C1[k];
    const auto byte = static_cast<uint8_t>(0x80 + k);
    if (code >= 0x80 && code < 0xA0) {
      reverse.controls[code - 0x80] = code == byte;
    } else if (code >= 0x100 && code < 0x300) {
      reverse.latin[code - 0x100] = byte;
    } else if (code >= 0x2000 && code < 0x2200) {
      reverse.punctuation[code - 0x2000] = byte;
    } else {
      reverse.complete = false;
    }
  }
  return reverse;
}
constexpr ReverseC1 kReverseC1 = MakeReverseC1();
static_assert(kReverseC1.complete, "a code point outside the blocks the reverse table holds");
static_assert(kReverseC1.punctuation[0x20AC - 0x2000] == 0x80 && kReverseC1.latin[0x178 - 0x100] == 0x9F);
static_assert(kReverseC1.controls[0x81 - 0x80] && !kReverseC1.controls[0x80 - 0x80]);

constexpr uint64_t kHighBits = 0x8080808080808080ull;

// ---------------------------------------------------------------------------
// Portable forms. They take whatever the vector forms leave over, and
// everything at the scalar level.

size_t DecodeScalar(const unsigned char* in, size_t length, unsigned char* out) {
  size_t o = 0;
  size_t i = 0;
  while (i < length) {
    if (i + 8 <= length) {
      uint64_t word;
      std::memcpy(&word, in + i, 8);
      if ((word & kHighBits) == 0) {
        std::memcpy(out + o, &word, 8);
        i += 8;
        o += 8;
        continue;
      }
    }
    const Utf8Form& form = kUtf8Forms[in[i++]];
    std::memcpy(out + o, form.bytes.data(), 4);
    o += form.length;
  }
  return o;
}

// Encodes the one character at in[*i], whose first byte is 0x80 or more, and moves
// *i past it; returns the bytes written (0 or 1), or -1 with *i unmoved for a
// character without a byte in the reference mode, which the caller writes.
inline int EncodeOne(const unsigned char* in, size_t length, size_t* i, int32_t unmappable, unsigned char* out) {
  // Latin-1's upper half, the commonest case, takes no table.
  if (in[*i] == 0xC3 && *i + 1 < length && (in[*i + 1] & 0xC0) == 0x80) {
    *out = static_cast<unsigned char>(0xC0 | (in[*i + 1] & 0x3F));
    *i += 2;
    return 1;
  }
  const Utf8Character c = ReadUtf8Character(in + *i, length - *i);
  // A sequence that is not well-formed reads as U+FFFD, which has no byte either.
  const int byte = Windows1252ByteOf(c.code);
  if (byte >= 0) {
    *out = static_cast<unsigned char>(byte);
    *i += c.length;
    return 1;
  }
  if (unmappable == kWindows1252Reference) return -1;
  *i += c.length;
  if (unmappable == kWindows1252Drop) return 0;
  *out = '?';
  return 1;
}

size_t EncodeScalar(const unsigned char* in, size_t length, int32_t unmappable, unsigned char* out,
                    size_t* consumed) {
  size_t o = 0;
  size_t i = 0;
  while (i < length) {
    if (i + 8 <= length) {
      uint64_t word;
      std::memcpy(&word, in + i, 8);
      if ((word & kHighBits) == 0) {
        std::memcpy(out + o, &word, 8);
        i += 8;
        o += 8;
        continue;
      }
    }
    if (in[i] < 0x80) {
      out[o++] = in[i++];
      continue;
    }
    const int written = EncodeOne(in, length, &i, unmappable, out + o);
    if (written < 0) break;
    o += static_cast<size_t>(written);
  }
  *consumed = i;
  return o;
}

// The vector decoders lay out each byte's UTF-8 in a 4-byte slot and pack each
// four slots by a shuffle that their lengths choose: index bits 2k and 2k + 1 hold
// the length of slot k less one (0, 1 or 2).
struct SlotPacking {
  std::array<std::array<uint8_t, 16>, 256> shuffle;
  std::array<uint8_t, 256> length;
};

constexpr SlotPacking MakeSlotPacking() {
  SlotPacking packing{};
  for (unsigned index = 0; index < 256; ++index) {
    unsigned o = 0;
    for (unsigned k = 0; k < 4; ++k) {
      const unsigned taken = ((index >> (2 * k)) & 3) + 1;
      for (unsigned b = 0; b < taken && o < 16; ++b) packing.shuffle[index][o++] = static_cast<uint8_t>(4 * k + b);
    }
    packing.length[index] = static_cast<uint8_t>(o);
    while (o < 16) packing.shuffle[index][o++] = 0x80;
  }
  return packing;
}
[[maybe_unused]] alignas(64) constexpr SlotPacking kSlotPacking = MakeSlotPacking();
static_assert(kSlotPacking.length[0] == 4 && kSlotPacking.length[0xAA] == 12 && kSlotPacking.length[0x06] == 7);
static_assert(kSlotPacking.shuffle[0x02][0] == 0 && kSlotPacking.shuffle[0x02][2] == 2 && kSlotPacking.shuffle[0x02][3] == 4);

// The UTF-8 of the bytes 0x80..0x9F, byte by byte: lead, second and third bytes
// (0 for a two-byte form) and the length less one; indexed by byte & 0x1F.
struct C1Bytes {
  std::array<uint8_t, 32> lead, second, third, lengthLessOne;
};
constexpr C1Bytes MakeC1Bytes() {
  C1Bytes c1{};
  for (size_t k = 0; k < 32; ++k) {
    const Utf8Form& form = kUtf8Forms[0x80 + k];
    c1.lead[k] = form.bytes[0];
    c1.second[k] = form.bytes[1];
    c1.third[k] = form.bytes[2];
    c1.lengthLessOne[k] = static_cast<uint8_t>(form.length - 1);
  }
  return c1;
}
[[maybe_unused]] alignas(16) constexpr C1Bytes kC1Bytes = MakeC1Bytes();
static_assert(kC1Bytes.lengthLessOne[0] == 2 && kC1Bytes.lengthLessOne[1] == 1 && kC1Bytes.third[3] == 0);

// Multiplying four lanes of a 32-bit word (each 0..2) by this gathers them into its
// top byte as lane0 + 4 * lane1 + 16 * lane2 + 64 * lane3, with no carry between
// the byte positions below it.
[[maybe_unused]] constexpr uint32_t kGatherLengths = 0x01041040;

#if defined(ZRV_X86_KERNELS)

// ---------------------------------------------------------------------------
// SSE2 forms: blocks of ASCII as they are, the portable forms for the rest.

size_t DecodeSse2(const unsigned char* in, size_t length, unsigned char* out) {
  size_t i = 0;
  size_t o = 0;
  while (i + 16 <= length) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    if (_mm_movemask_epi8(v) == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + o), v);
      i += 16;
      o += 16;
      continue;
    }
    for (const size_t end = i + 16; i < end; ++i) {
      const Utf8Form& form = kUtf8Forms[in[i]];
      std::memcpy(out + o, form.bytes.data(), 4);
      o += form.length;
    }
  }
  return o + DecodeScalar(in + i, length - i, out + o);
}

// The vector encoders: a run of ASCII is stored as whole blocks (also the part
// of a block before its first other byte: the output never runs ahead of the
// input, so the store stays inside it), then the character that ends the run is
// encoded alone, and the walk goes on after it.
size_t EncodeSse2(const unsigned char* in, size_t length, int32_t unmappable, unsigned char* out,
                  size_t* consumed) {
  size_t i = 0;
  size_t o = 0;
  while (i + 16 <= length) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + o), v);
    const auto high = static_cast<unsigned>(_mm_movemask_epi8(v));
    if (high == 0) {
      i += 16;
      o += 16;
      continue;
    }
    const auto run = static_cast<size_t>(__builtin_ctz(high));
    i += run;
    o += run;
    // The characters up to the next ASCII byte, one by one.
    do {
      const int written = EncodeOne(in, length, &i, unmappable, out + o);
      if (written < 0) {
        *consumed = i;
        return o;
      }
      o += static_cast<size_t>(written);
    } while (i < length && in[i] >= 0x80);
  }
  size_t rest = 0;
  o += EncodeScalar(in + i, length - i, unmappable, out + o, &rest);
  *consumed = i + rest;
  return o;
}

// ---------------------------------------------------------------------------
// AVX2 forms.

// Stores the four slots packed; the caller advances by their length, which it has
// from the lengths themselves, not from the table, so that each store's address
// waits on no load.
ZRV_TARGET_AVX2 inline void StoreSlotsAvx2(__m128i slots, uint32_t index, unsigned char* out) {
  const __m128i shuffle = _mm_load_si128(reinterpret_cast<const __m128i*>(kSlotPacking.shuffle[index].data()));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(slots, shuffle));
}

// Entry `index` (0..15) of table `t`, in its upper half where `upper` is set.
ZRV_TARGET_AVX2 inline __m128i LookUp32Avx2(const std::array<uint8_t, 32>& t, __m128i index, __m128i upper) {
  const __m128i lower_half = _mm_load_si128(reinterpret_cast<const __m128i*>(t.data()));
  const __m128i upper_half = _mm_load_si128(reinterpret_cast<const __m128i*>(t.data() + 16));
  return _mm_blendv_epi8(_mm_shuffle_epi8(lower_half, index), _mm_shuffle_epi8(upper_half, index), upper);
}

// The UTF-8 of 16 bytes of which some are 0x80 or more.
ZRV_TARGET_AVX2 inline unsigned char* Expand16Avx2(__m128i v, unsigned char* out) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i ascii = _mm_cmpgt_epi8(v, _mm_set1_epi8(-1));
  const __m128i c1 = _mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(static_cast<char>(0xE0))),
                                    _mm_set1_epi8(static_cast<char>(0x80)));
  const __m128i index = _mm_and_si128(v, _mm_set1_epi8(0x0F));
  const __m128i upper = _mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(0x10)), _mm_set1_epi8(0x10));
  // 0xA0..0xFF: C2 or C3, then 0x80 | the low six bits.
  const __m128i latin_lead =
      _mm_or_si128(_mm_and_si128(_mm_srli_epi16(v, 6), _mm_set1_epi8(0x03)), _mm_set1_epi8(static_cast<char>(0xC0)));
  const __m128i latin_second =
      _mm_or_si128(_mm_and_si128(v, _mm_set1_epi8(0x3F)), _mm_set1_epi8(static_cast<char>(0x80)));
  const __m128i b0 = _mm_blendv_epi8(_mm_blendv_epi8(latin_lead, LookUp32Avx2(kC1Bytes.lead, index, upper), c1), v, ascii);
  const __m128i b1 = _mm_blendv_epi8(latin_second, LookUp32Avx2(kC1Bytes.second, index, upper), c1);
  const __m128i b2 = _mm_and_si128(LookUp32Avx2(kC1Bytes.third, index, upper), c1);
  const __m128i less_one =
      _mm_andnot_si128(ascii, _mm_blendv_epi8(_mm_set1_epi8(1), LookUp32Avx2(kC1Bytes.lengthLessOne, index, upper), c1));
  alignas(16) uint32_t indices[4];
  alignas(16) uint32_t lengths[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(indices),
                  _mm_srli_epi32(_mm_mullo_epi32(less_one, _mm_set1_epi32(static_cast<int>(kGatherLengths))), 24));
  // Each slot group's length: its four lengths summed, 4 + the lengths less one.
  _mm_store_si128(reinterpret_cast<__m128i*>(lengths),
                  _mm_add_epi32(_mm_madd_epi16(_mm_maddubs_epi16(less_one, _mm_set1_epi8(1)), _mm_set1_epi16(1)),
                                _mm_set1_epi32(4)));
  const __m128i pairs_lo = _mm_unpacklo_epi8(b0, b1);
  const __m128i pairs_hi = _mm_unpackhi_epi8(b0, b1);
  const __m128i thirds_lo = _mm_unpacklo_epi8(b2, zero);
  const __m128i thirds_hi = _mm_unpackhi_epi8(b2, zero);
  unsigned char* const out1 = out + lengths[0];
  unsigned char* const out2 = out1 + lengths[1];
  unsigned char* const out3 = out2 + lengths[2];
  StoreSlotsAvx2(_mm_unpacklo_epi16(pairs_lo, thirds_lo), indices[0], out);
  StoreSlotsAvx2(_mm_unpackhi_epi16(pairs_lo, thirds_lo), indices[1], out1);
  StoreSlotsAvx2(_mm_unpacklo_epi16(pairs_hi, thirds_hi), indices[2], out2);
  StoreSlotsAvx2(_mm_unpackhi_epi16(pairs_hi, thirds_hi), indices[3], out3);
  return out3 + lengths[3];
}

ZRV_TARGET_AVX2 size_t DecodeAvx2(const unsigned char* in, size_t length, unsigned char* out) {
  size_t i = 0;
  unsigned char* next = out;
  for (; i + 32 <= length; i += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    if (_mm256_movemask_epi8(v) == 0) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(next), v);
      next += 32;
      continue;
    }
    next = Expand16Avx2(_mm256_castsi256_si128(v), next);
    next = Expand16Avx2(_mm256_extracti128_si256(v, 1), next);
  }
  const auto o = static_cast<size_t>(next - out);
  return o + DecodeScalar(in + i, length - i, out + o);
}

// For each 8-bit mask, the positions of its set bits in order: the shuffle that
// packs the bytes a mask keeps.
struct BytePacking {
  std::array<std::array<uint8_t, 8>, 256> shuffle;
};
constexpr BytePacking MakeBytePacking() {
  BytePacking packing{};
  for (unsigned mask = 0; mask < 256; ++mask) {
    unsigned o = 0;
    for (unsigned k = 0; k < 8; ++k) {
      if (((mask >> k) & 1) != 0) packing.shuffle[mask][o++] = static_cast<uint8_t>(k);
    }
    while (o < 8) packing.shuffle[mask][o++] = 0x80;
  }
  return packing;
}
alignas(64) constexpr BytePacking kBytePacking = MakeBytePacking();
static_assert(kBytePacking.shuffle[0x06][0] == 1 && kBytePacking.shuffle[0x06][1] == 2);

// Encodes 16 bytes (15 when the last is a lead byte) at `in` that hold only ASCII
// and two-byte forms, and returns the bytes taken (0, writing nothing of use, for
// any other block); *written is set to the bytes written to `out`, which stores 16
// bytes. A two-byte form is U+00A0..U+00FF, whose byte it writes, or a character
// of U+0100..U+07FF without a byte (leads C4, C7..CA, CC..DF: Greek, Cyrillic,
// Hebrew, ...), which it drops or writes as "?" as `unmappable` says. Blocks with
// the C1 controls (C2 80..9F), the leads that hold characters with a byte (C5, C6,
// CB), malformed forms, or references to write are left to the character-wise way.
ZRV_TARGET_AVX2 __attribute__((target("popcnt"))) inline size_t EncodeTwoByte16Avx2(const unsigned char* in,
                                                                                 int32_t unmappable,
                                                                                 unsigned char* out,
                                                                                 size_t* written) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  auto mask = [](__m128i lanes) { return static_cast<unsigned>(_mm_movemask_epi8(lanes)); };
  const unsigned leads = mask(_mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(static_cast<char>(0xE0))),
                                             _mm_set1_epi8(static_cast<char>(0xC0))));
  const unsigned latin_leads = mask(_mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(static_cast<char>(0xFE))),
                                                   _mm_set1_epi8(static_cast<char>(0xC2))));
  const unsigned refused = mask(_mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(static_cast<char>(0xFE))),
                                  _mm_set1_epi8(static_cast<char>(0xC0))),
                   _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0xCB)))),
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0xC5))),
                   _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0xC6))))));
  const unsigned continuations = mask(_mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(static_cast<char>(0xC0))),
                                                     _mm_set1_epi8(static_cast<char>(0x80))));
  const unsigned ascii = ~mask(v) & 0xFFFF;
  const unsigned lanes = (leads & 0x8000) != 0 ? 0x7FFF : 0xFFFF;
  const unsigned other_leads = leads & ~latin_leads;
  if ((refused & lanes) != 0 || ((other_leads & lanes) != 0 && unmappable == kWindows1252Reference)) return 0;
  // Every lane ASCII, a lead followed by its continuation inside the block, or the
  // continuation of the lead just before it.
  const unsigned followed = (leads & lanes) << 1;
  if ((followed & ~lanes) != 0 || followed != (continuations & lanes) ||
      ((ascii | leads | continuations) & lanes) != lanes) {
    return 0;
  }
  // A Latin continuation takes the lead's low bit as its bit 6; 0x80..0x9F (after
  // C2) are C1 controls, which this block leaves to the character-wise way.
  const __m128i before = _mm_slli_si128(v, 1);
  const __m128i latin = _mm_or_si128(
      _mm_or_si128(_mm_and_si128(v, _mm_set1_epi8(0x3F)), _mm_set1_epi8(static_cast<char>(0x80))),
      _mm_and_si128(_mm_slli_epi16(before, 6), _mm_set1_epi8(0x40)));
  const unsigned latin_continuations = (latin_leads << 1) & lanes;
  const unsigned c1 = mask(_mm_cmpeq_epi8(_mm_and_si128(latin, _mm_set1_epi8(static_cast<char>(0xE0))),
                                          _mm_set1_epi8(static_cast<char>(0x80))));
  if ((c1 & latin_continuations) != 0) return 0;
  __m128i bytes = _mm_blendv_epi8(
      v, latin, _mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(static_cast<char>(0xC0))),
                               _mm_set1_epi8(static_cast<char>(0x80))));
  unsigned kept = (ascii | latin_continuations) & lanes;
  if (unmappable == kWindows1252QuestionMark) {
    bytes = _mm_blendv_epi8(bytes, _mm_set1_epi8('?'),
                            _mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(static_cast<char>(0xE0))),
                                           _mm_set1_epi8(static_cast<char>(0xC0))));
    kept |= other_leads & lanes;
  }
  const __m128i low = _mm_shuffle_epi8(bytes, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(
                                                  kBytePacking.shuffle[kept & 0xFF].data())));
  const __m128i high = _mm_shuffle_epi8(_mm_srli_si128(bytes, 8), _mm_loadl_epi64(reinterpret_cast<const __m128i*>(
                                                                      kBytePacking.shuffle[kept >> 8].data())));
  const auto low_count = static_cast<size_t>(__builtin_popcount(kept & 0xFF));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), low);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out + low_count), high);
  *written = low_count + static_cast<size_t>(__builtin_popcount(kept >> 8));
  return lanes == 0xFFFF ? 16 : 15;
}

ZRV_TARGET_AVX2 size_t EncodeAvx2(const unsigned char* in, size_t length, int32_t unmappable, unsigned char* out,
                                  size_t* consumed) {
  size_t i = 0;
  size_t o = 0;
  while (i + 32 <= length) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + o), v);
    const auto high = static_cast<uint32_t>(_mm256_movemask_epi8(v));
    if (high == 0) {
      i += 32;
      o += 32;
      continue;
    }
    const auto run = static_cast<size_t>(__builtin_ctz(high));
    i += run;
    o += run;
    // A block of two-byte forms among ASCII at once (in the reference mode only
    // where Latin-1 starts it: a character without a byte ends the block there).
    size_t block_written = 0;
    const bool worth_a_block = unmappable != kWindows1252Reference || (in[i] & 0xFE) == 0xC2;
    if (const size_t taken = worth_a_block && i + 16 <= length
                                 ? EncodeTwoByte16Avx2(in + i, unmappable, out + o, &block_written)
                                 : 0;
        taken != 0) {
      i += taken;
      o += block_written;
      continue;
    }
    // The characters up to the next ASCII byte, one by one.
    do {
      const int written = EncodeOne(in, length, &i, unmappable, out + o);
      if (written < 0) {
        *consumed = i;
        return o;
      }
      o += static_cast<size_t>(written);
    } while (i < length && in[i] >= 0x80);
  }
  size_t rest = 0;
  o += EncodeScalar(in + i, length - i, unmappable, out + o, &rest);
  *consumed = i + rest;
  return o;
}

constexpr Windows1252Kernels kSse2Kernels = {DecodeSse2, EncodeSse2};
constexpr Windows1252Kernels kAvx2Kernels = {DecodeAvx2, EncodeAvx2};

#endif  // ZRV_X86_KERNELS

#if defined(ZRV_NEON_KERNELS)

// ---------------------------------------------------------------------------
// NEON forms, 16 bytes a block, in the shape of the AVX2 ones; a 32-entry table
// is one two-register lookup.

inline void StoreSlotsNeon(uint8x16_t slots, uint32_t index, unsigned char* out) {
  vst1q_u8(out, vqtbl1q_u8(slots, vld1q_u8(kSlotPacking.shuffle[index].data())));
}

inline uint8x16x2_t TableNeon(const std::array<uint8_t, 32>& t) { return {{vld1q_u8(t.data()), vld1q_u8(t.data() + 16)}}; }

size_t DecodeNeon(const unsigned char* in, size_t length, unsigned char* out) {
  const uint8x16x2_t lead = TableNeon(kC1Bytes.lead);
  const uint8x16x2_t second = TableNeon(kC1Bytes.second);
  const uint8x16x2_t third = TableNeon(kC1Bytes.third);
  const uint8x16x2_t less_one_c1 = TableNeon(kC1Bytes.lengthLessOne);
  const uint8x16_t zero = vdupq_n_u8(0);
  size_t i = 0;
  unsigned char* next = out;
  for (; i + 16 <= length; i += 16) {
    const uint8x16_t v = vld1q_u8(in + i);
    if (vmaxvq_u8(v) < 0x80) {
      vst1q_u8(next, v);
      next += 16;
      continue;
    }
    const uint8x16_t ascii = vcltq_u8(v, vdupq_n_u8(0x80));
    const uint8x16_t c1 = vceqq_u8(vandq_u8(v, vdupq_n_u8(0xE0)), vdupq_n_u8(0x80));
    const uint8x16_t index = vandq_u8(v, vdupq_n_u8(0x1F));
    const uint8x16_t latin_lead = vorrq_u8(vshrq_n_u8(v, 6), vdupq_n_u8(0xC0));
    const uint8x16_t latin_second = vorrq_u8(vandq_u8(v, vdupq_n_u8(0x3F)), vdupq_n_u8(0x80));
    const uint8x16_t b0 = vbslq_u8(ascii, v, vbslq_u8(c1, vqtbl2q_u8(lead, index), latin_lead));
    const uint8x16_t b1 = vbslq_u8(c1, vqtbl2q_u8(second, index), latin_second);
    const uint8x16_t b2 = vandq_u8(vqtbl2q_u8(third, index), c1);
    const uint8x16_t less_one = vbicq_u8(vbslq_u8(c1, vqtbl2q_u8(less_one_c1, index), vdupq_n_u8(1)), ascii);
    alignas(16) uint32_t indices[4];
    alignas(16) uint32_t lengths[4];
    vst1q_u32(indices, vshrq_n_u32(vmulq_n_u32(vreinterpretq_u32_u8(less_one), kGatherLengths), 24));
    // Each slot group's length: its four lengths summed, 4 + the lengths less one.
    vst1q_u32(lengths, vaddq_u32(vpaddlq_u16(vpaddlq_u8(less_one)), vdupq_n_u32(4)));
    const uint8x16x2_t pairs = vzipq_u8(b0, b1);
    const uint8x16x2_t thirds = vzipq_u8(b2, zero);
    const uint16x8x2_t slots_lo = vzipq_u16(vreinterpretq_u16_u8(pairs.val[0]), vreinterpretq_u16_u8(thirds.val[0]));
    const uint16x8x2_t slots_hi = vzipq_u16(vreinterpretq_u16_u8(pairs.val[1]), vreinterpretq_u16_u8(thirds.val[1]));
    unsigned char* const next1 = next + lengths[0];
    unsigned char* const next2 = next1 + lengths[1];
    unsigned char* const next3 = next2 + lengths[2];
    StoreSlotsNeon(vreinterpretq_u8_u16(slots_lo.val[0]), indices[0], next);
    StoreSlotsNeon(vreinterpretq_u8_u16(slots_lo.val[1]), indices[1], next1);
    StoreSlotsNeon(vreinterpretq_u8_u16(slots_hi.val[0]), indices[2], next2);
    StoreSlotsNeon(vreinterpretq_u8_u16(slots_hi.val[1]), indices[3], next3);
    next = next3 + lengths[3];
  }
  const auto o = static_cast<size_t>(next - out);
  return o + DecodeScalar(in + i, length - i, out + o);
}

size_t EncodeNeon(const unsigned char* in, size_t length, int32_t unmappable, unsigned char* out,
                  size_t* consumed) {
  size_t i = 0;
  size_t o = 0;
  while (i + 16 <= length) {
    const uint8x16_t v = vld1q_u8(in + i);
    vst1q_u8(out + o, v);
    if (vmaxvq_u8(v) < 0x80) {
      i += 16;
      o += 16;
      continue;
    }
    // The first byte of 0x80 or more: each lane's own index where it is one, 16
    // elsewhere, and the least of them.
    const uint8x16_t lanes = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    const uint8x16_t high = vcgeq_u8(v, vdupq_n_u8(0x80));
    const auto run = static_cast<size_t>(vminvq_u8(vbslq_u8(high, lanes, vdupq_n_u8(16))));
    i += run;
    o += run;
    // The characters up to the next ASCII byte, one by one.
    do {
      const int written = EncodeOne(in, length, &i, unmappable, out + o);
      if (written < 0) {
        *consumed = i;
        return o;
      }
      o += static_cast<size_t>(written);
    } while (i < length && in[i] >= 0x80);
  }
  size_t rest = 0;
  o += EncodeScalar(in + i, length - i, unmappable, out + o, &rest);
  *consumed = i + rest;
  return o;
}

constexpr Windows1252Kernels kNeonKernels = {DecodeNeon, EncodeNeon};

#endif  // ZRV_NEON_KERNELS

constexpr Windows1252Kernels kScalarKernels = {DecodeScalar, EncodeScalar};

const Windows1252Kernels& ChooseKernels() {
#if defined(ZRV_X86_KERNELS)
  if (AtLeast(CpuLevel::kAvx2)) return kAvx2Kernels;
  if (AtLeast(CpuLevel::kSse2)) return kSse2Kernels;
#endif
#if defined(ZRV_NEON_KERNELS)
  if (AtLeast(CpuLevel::kNeon)) return kNeonKernels;
#endif
  return kScalarKernels;
}

}  // namespace

const Windows1252Kernels& ChosenWindows1252Kernels() {
  static const Windows1252Kernels& chosen = ChooseKernels();
  return chosen;
}

const Windows1252Kernels& ScalarWindows1252Kernels() { return kScalarKernels; }

Utf8Character ReadUtf8Character(const unsigned char* in, size_t available) {
  const uint32_t lead = in[0];
  if (lead < 0x80) return {lead, 1};
  size_t continuations = 0;
  uint32_t code = 0;
  // The range of the first continuation byte, narrowed for the leads whose
  // shortest forms would be overlong, surrogates or past U+10FFFF.
  unsigned low = 0x80;
  unsigned high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    continuations = 1;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    continuations = 2;
    code = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    continuations = 3;
    code = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {0xFFFD, 1};
  }
  for (size_t k = 1; k <= continuations; ++k) {
    if (k >= available || in[k] < low || in[k] > high) return {0xFFFD, k};
    code = (code << 6) | (in[k] & 0x3Fu);
    low = 0x80;
    high = 0xBF;
  }
  return {code, continuations + 1};
}

int Windows1252ByteOf(uint32_t code) {
  if (code < 0x80 || (code >= 0xA0 && code <= 0xFF)) return static_cast<int>(code);
  if (code < 0xA0) return kReverseC1.controls[code - 0x80] ? static_cast<int>(code) : -1;
  uint8_t byte = 0;
  if (code >= 0x100 && code < 0x300) byte = kReverseC1.latin[code - 0x100];
  if (code >= 0x2000 && code < 0x2200) byte = kReverseC1.punctuation[code - 0x2000];
  return byte != 0 ? byte : -1;
}

}  // namespace zrv
