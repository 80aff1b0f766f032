#include "textformat/html_entities_kernels.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/cpu_level.h"
#include "textformat/html_lanes_kernels.h"
#include "textformat/html_entity_table.h"
#include "textformat/html_references.h"

#if defined(ZRV_X86_KERNELS)
#include <immintrin.h>
#elif defined(ZRV_NEON_KERNELS)
#include <arm_neon.h>
#endif

namespace zrv::html {
namespace {

// ---------------------------------------------------------------------------------
// Portable forms. The vector forms take whole blocks and leave the rest to these,
// from the position they reached on.

EncodeStop EncodeAsciiScalar(const unsigned char* in, size_t count, uint16_t* out, uint16_t* end, size_t i) {
  for (; i < count; ++i) {
    const uint16_t u = UnitAt(in, i);
    if (u >= 0x80) break;
    if (kPlainAscii[u]) {
      if (out >= end) break;
      *out++ = u;
      continue;
    }
    const size_t length = kUnitTexts.units[u][kLengthSlot];
    if (end - out < static_cast<ptrdiff_t>(length)) break;  // `out` may already be past `end`
    std::memcpy(out, kUnitTexts.units[u], 2 * length);
    out += length;
  }
  return {i, out};
}

size_t CopyUpToAmpersandScalar(const unsigned char* in, size_t count, uint16_t* out, size_t k) {
  for (; k < count; ++k) {
    const uint16_t u = UnitAt(in, k);
    if (u == 0x26) return k;
    out[k] = u;
  }
  return count;
}

bool BytesReadyScalar(const unsigned char* bytes, size_t count, size_t k) {
  for (; k < count; ++k) {
    if (bytes[k] >= 0x80 || !kPlainAscii[bytes[k]]) return false;
  }
  return true;
}

EncodeBytesStop EncodeAsciiBytesScalar(const unsigned char* in, size_t count, unsigned char* out, unsigned char* end,
                                       size_t i) {
  for (; i < count; ++i) {
    const unsigned char b = in[i];
    if (b >= 0x80) break;
    if (kPlainAscii[b]) {
      if (out >= end) break;
      *out++ = b;
      continue;
    }
    const size_t length = kByteTexts.bytes[b][kLengthSlot];
    if (end - out < static_cast<ptrdiff_t>(length)) break;
    std::memcpy(out, kByteTexts.bytes[b], length);
    out += length;
  }
  return {i, out};
}

size_t CopyBytesUpToStopScalar(const unsigned char* in, size_t count, unsigned char* out, size_t k) {
  for (; k < count; ++k) {
    const unsigned char b = in[k];
    if (b == 0x26 || b >= 0x80) return k;
    out[k] = b;
  }
  return count;
}

bool EightPlainScalar(const unsigned char* units) {
  bool plain = true;
  for (size_t k = 0; k < 8; ++k) plain = plain && IsPlain(UnitAt(units, k));
  return plain;
}

// encodeUnitGroups with `EightPlain` telling the groups that end it.
template <bool (*EightPlain)(const unsigned char*)>
EncodeStop EncodeUnitGroupsWith(const unsigned char* in, size_t count, uint16_t* out, uint16_t* end) {
  size_t i = 0;
  while (count - i >= 8 && end - out >= kGroupRoom) {
    const unsigned char* group = in + 2 * i;
    if (EightPlain(group)) break;
#pragma GCC unroll 8
    for (size_t k = 0; k < 8; ++k) out = EncodeAnyUnit(UnitAt(group, k), out);
    i += 8;
  }
  return {i, out};
}

// The reference after an "&" from the eight units `unit(0..7)` and the ninth, as
// RunValue reads it.
template <typename UnitOf>
Decoded DecodeEightScalar(UnitOf unit, uint16_t ninth) {
  Run run{};
  size_t length = 0;
  while (length < 8 && (run.units[length] = unit(length)) != u';') ++length;
  for (size_t k = length; k < 8; ++k) run.units[k] = unit(k);
  if (length == 0 || (length == 8 && ninth != u';')) return {0, 0};
  run.length = length;
  run.closed = true;
  run.key = PackRun(run.units, length);
  const uint32_t value = RunValue(run);
  return {value, value == 0 ? 0 : length + 1};
}

Decoded DecodeUnitsScalar(const unsigned char* units, uint16_t ninth) {
  return DecodeEightScalar([units](size_t k) { return UnitAt(units, k); }, ninth);
}

Decoded DecodeBytesScalar(const unsigned char* bytes, unsigned char ninth) {
  return DecodeEightScalar([bytes](size_t k) { return uint16_t{bytes[k]}; }, ninth);
}

constexpr HtmlScanKernels kScalarKernels = {
    [](const unsigned char* in, size_t count, uint16_t* out, uint16_t* end) {
      return EncodeAsciiScalar(in, count, out, end, 0);
    },
    EncodeUnitGroupsWith<EightPlainScalar>,
    [](const unsigned char* in, size_t count, uint16_t* out) { return CopyUpToAmpersandScalar(in, count, out, 0); },
    DecodeUnitsScalar,
    [](const unsigned char* bytes, size_t count) { return BytesReadyScalar(bytes, count, 0); },
    [](const unsigned char* in, size_t count, unsigned char* out, unsigned char* end) {
      return EncodeAsciiBytesScalar(in, count, out, end, 0);
    },
    [](const unsigned char* in, size_t count, unsigned char* out) { return CopyBytesUpToStopScalar(in, count, out, 0); },
    DecodeBytesScalar,
};

// Weights that turn c decimal digits in lanes 1 to c into their value with one
// multiply-add: row c holds 10^(c-j) in lane j for 1 <= j <= c, 0 elsewhere.
alignas(16) constexpr int16_t kDigitWeights[6][8] = {
    {0, 0, 0, 0, 0, 0, 0, 0},     {0, 1, 0, 0, 0, 0, 0, 0},        {0, 10, 1, 0, 0, 0, 0, 0},
    {0, 100, 10, 1, 0, 0, 0, 0},  {0, 1000, 100, 10, 1, 0, 0, 0},  {0, 10000, 1000, 100, 10, 1, 0, 0},
};

// The value of the name of `length` (1 to 8) characters packed as `packed` (its
// bytes past `length` anything), as a reference's value: 0 for no name.
inline uint32_t NameValue(uint64_t packed, size_t length) {
  const uint64_t key = length == 8 ? packed : packed & ((uint64_t{1} << (8 * length)) - 1);
  const size_t slot = SlotOf(key);
  if (kNameSlots.key[slot] != key || kNameSlots.length[slot] != length) return 0;
  return kNameSlots.code[slot];
}

// The value of the hex digits from unit 2 of a run of `length` units, and where
// they end. Hex references are rare; at most four digits, read one by one.
inline uint32_t HexRunValue(const uint16_t* run, size_t length, size_t& stop) {
  uint32_t value = 0;
  for (stop = 2; stop < length; ++stop) {
    const uint32_t digit = HexValue(run[stop]);
    if (digit >= 16) break;
    value = value * 16 + digit;
  }
  return value;
}

#if defined(ZRV_X86_KERNELS)

// ---------------------------------------------------------------------------------
// SSE2: 8 units or 16 bytes a block.

// Lanes of 0xFFFF for the units that need a reference: above 0x7F, or one of
// 0x22, 0x26, 0x27, 0x3C, 0x3E (0x26 and 0x27 are one compare once the low bit is
// set, 0x3C and 0x3E once bit 1 is).
inline __m128i SpecialUnits(__m128i v) {
  const __m128i wide = _mm_andnot_si128(_mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xFF80))),
                                                        _mm_setzero_si128()),
                                        _mm_set1_epi16(-1));
  __m128i s = _mm_cmpeq_epi16(v, _mm_set1_epi16(0x22));
  s = _mm_or_si128(s, _mm_cmpeq_epi16(_mm_or_si128(v, _mm_set1_epi16(1)), _mm_set1_epi16(0x27)));
  s = _mm_or_si128(s, _mm_cmpeq_epi16(_mm_or_si128(v, _mm_set1_epi16(2)), _mm_set1_epi16(0x3E)));
  return _mm_or_si128(s, wide);
}

EncodeStop EncodeAsciiSse2(const unsigned char* in, size_t count, uint16_t* out, uint16_t* end) {
  size_t i = 0;
  while (i + 8 <= count && end - out >= 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
    const auto special = static_cast<unsigned>(_mm_movemask_epi8(SpecialUnits(v)));
    if (special == 0) {
      i += 8;
      out += 8;
      continue;
    }
    const auto plain = static_cast<size_t>(__builtin_ctz(special)) / 2;
    i += plain;
    out += plain;
    const uint16_t u = UnitAt(in, i);
    if (u >= 0x80 || end - out < 8) return {i, out};
    std::memcpy(out, kUnitTexts.units[u], 16);  // ASCII texts fit in eight units
    out += kUnitTexts.units[u][kLengthSlot];
    ++i;
  }
  return EncodeAsciiScalar(in, count, out, end, i);
}

size_t CopyUpToAmpersandSse2(const unsigned char* in, size_t count, uint16_t* out) {
  size_t k = 0;
  const __m128i amp = _mm_set1_epi16(0x26);
  for (; k + 8 <= count; k += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * k));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), v);
    const auto hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(v, amp)));
    if (hits != 0) return k + static_cast<size_t>(__builtin_ctz(hits)) / 2;
  }
  return CopyUpToAmpersandScalar(in, count, out, k);
}

bool BytesReadySse2(const unsigned char* bytes, size_t count) {
  size_t k = 0;
  for (; k + 16 <= count; k += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + k));
    if (_mm_movemask_epi8(SpecialBytes(v)) != 0) return false;
  }
  return BytesReadyScalar(bytes, count, k);
}

EncodeBytesStop EncodeAsciiBytesSse2(const unsigned char* in, size_t count, unsigned char* out, unsigned char* end) {
  size_t i = 0;
  while (i + 16 <= count && end - out >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
    const auto special = static_cast<unsigned>(_mm_movemask_epi8(SpecialBytes(v)));
    if (special == 0) {
      i += 16;
      out += 16;
      continue;
    }
    const auto plain = static_cast<size_t>(__builtin_ctz(special));
    i += plain;
    out += plain;
    const unsigned char b = in[i];
    if (b >= 0x80 || end - out < 8) return {i, out};
    std::memcpy(out, kByteTexts.bytes[b], 8);  // ASCII texts fit in eight bytes
    out += kByteTexts.bytes[b][kLengthSlot];
    ++i;
  }
  return EncodeAsciiBytesScalar(in, count, out, end, i);
}

size_t CopyBytesUpToStopSse2(const unsigned char* in, size_t count, unsigned char* out) {
  size_t k = 0;
  const __m128i amp = _mm_set1_epi8(0x26);
  for (; k + 16 <= count; k += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), v);
    const auto hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, amp), v)));
    if (hits != 0) return k + static_cast<size_t>(__builtin_ctz(hits));
  }
  return CopyBytesUpToStopScalar(in, count, out, k);
}


bool EightPlainSse2(const unsigned char* units) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units));
  return _mm_movemask_epi8(SpecialUnits(v)) == 0;
}


// Decodes a reference from the eight units after its "&", in `v`, and the ninth,
// as RunValue does: the ";" found by a compare, a name's key packed from the same vector,
// decimal digits weighed in one multiply-add. The units of `v` past the run may
// be anything.
Decoded DecodeEightUnitsSse2(__m128i v, uint16_t ninth) {
  const auto semicolons = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(v, _mm_set1_epi16(0x3B))));
  size_t length = 8;
  if (semicolons != 0) {
    length = static_cast<size_t>(__builtin_ctz(semicolons)) / 2;
    if (length == 0) return {0, 0};
  } else if (ninth != u';') {
    return {0, 0};  // nine units or more: too long for any reference
  }
  // With nine units after the "&", a run of one to eight always ends at a ";".
  const size_t taken = length + 1;
  const auto first = static_cast<uint16_t>(_mm_cvtsi128_si32(v));
  if (first != u'#') {
    // Packing saturates: units of 1 to 0xFF keep their byte, larger ones become
    // 0xFF and "negative" ones 0, neither of which a name holds; so only a run of
    // a name's own units packs to its key at its length.
    uint64_t packed;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&packed), _mm_packus_epi16(v, v));
    const uint32_t value = NameValue(packed, length);
    return {value, value == 0 ? 0 : taken};
  }
  if (length > 6) return {0, 0};
  uint32_t value = 0;
  size_t stop;  // where the digits end
  if (length >= 2 && _mm_extract_epi16(v, 1) == u'x') {
    uint16_t run[8];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(run), v);
    value = HexRunValue(run, length, stop);
  } else {
    const __m128i d = _mm_sub_epi16(v, _mm_set1_epi16(u'0'));
    const __m128i digits = _mm_and_si128(_mm_cmpgt_epi16(d, _mm_set1_epi16(-1)), _mm_cmplt_epi16(d, _mm_set1_epi16(10)));
    // Lanes 1 to 7 at bits 0 to 13, two bits a lane; the bits above are clear, so
    // the count stops by lane 7 at the latest.
    const unsigned lanes = (static_cast<unsigned>(_mm_movemask_epi8(digits)) >> 2) & 0x3FFFu;
    size_t count = static_cast<size_t>(__builtin_ctz(~lanes)) / 2;
    if (count > length - 1) count = length - 1;  // only the run's units count
    stop = 1 + count;
    __m128i sums = _mm_madd_epi16(d, _mm_load_si128(reinterpret_cast<const __m128i*>(kDigitWeights[count])));
    sums = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, 0x4E));
    sums = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, 0xB1));
    value = static_cast<uint32_t>(_mm_cvtsi128_si32(sums));
  }
  // A "-" where the digits end spoils the number; any other unit ends it, and the
  // rest of the run goes with the reference. The stop is within the run's six
  // units, so within `v`.
  const auto minus = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(v, _mm_set1_epi16(u'-'))));
  if (stop < length && (minus >> (2 * stop) & 1u) != 0) return {0, 0};
  return {value, value == 0 ? 0 : taken};
}

Decoded DecodeUnitsSse2(const unsigned char* units, uint16_t ninth) {
  return DecodeEightUnitsSse2(_mm_loadu_si128(reinterpret_cast<const __m128i*>(units)), ninth);
}

Decoded DecodeBytesSse2(const unsigned char* bytes, unsigned char ninth) {
  const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  return DecodeEightUnitsSse2(_mm_unpacklo_epi8(raw, _mm_setzero_si128()), ninth);
}

// ---------------------------------------------------------------------------------
// AVX2: 16 units or 32 bytes a block.

ZRV_TARGET_AVX2 inline __m256i SpecialUnitsAvx2(__m256i v) {
  const __m256i ascii =
      _mm256_cmpeq_epi16(_mm256_and_si256(v, _mm256_set1_epi16(static_cast<short>(0xFF80))), _mm256_setzero_si256());
  __m256i s = _mm256_cmpeq_epi16(v, _mm256_set1_epi16(0x22));
  s = _mm256_or_si256(s, _mm256_cmpeq_epi16(_mm256_or_si256(v, _mm256_set1_epi16(1)), _mm256_set1_epi16(0x27)));
  s = _mm256_or_si256(s, _mm256_cmpeq_epi16(_mm256_or_si256(v, _mm256_set1_epi16(2)), _mm256_set1_epi16(0x3E)));
  // Lanes that are ASCII and not special are plain; the mask marks all others.
  return _mm256_xor_si256(_mm256_andnot_si256(s, ascii), _mm256_set1_epi16(-1));
}

ZRV_TARGET_AVX2 EncodeStop EncodeAsciiAvx2(const unsigned char* in, size_t count, uint16_t* out,
                                                   uint16_t* end) {
  size_t i = 0;
  while (i + 16 <= count && end - out >= 16) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 2 * i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), v);
    const auto special = static_cast<uint32_t>(_mm256_movemask_epi8(SpecialUnitsAvx2(v)));
    if (special == 0) {
      i += 16;
      out += 16;
      continue;
    }
    const auto plain = static_cast<size_t>(__builtin_ctz(special)) / 2;
    i += plain;
    out += plain;
    const uint16_t u = UnitAt(in, i);
    if (u >= 0x80 || end - out < 8) return {i, out};
    std::memcpy(out, kUnitTexts.units[u], 16);  // ASCII texts fit in eight units
    out += kUnitTexts.units[u][kLengthSlot];
    ++i;
  }
  return EncodeAsciiScalar(in, count, out, end, i);
}

// As CopyBytesUpToStopAvx2: one 8-unit step first.
ZRV_TARGET_AVX2 size_t CopyUpToAmpersandAvx2(const unsigned char* in, size_t count, uint16_t* out) {
  size_t k = 0;
  if (count >= 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
    const auto hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(v, _mm_set1_epi16(0x26))));
    if (hits != 0) return static_cast<size_t>(__builtin_ctz(hits)) / 2;
    k = 8;
  }
  const __m256i amp = _mm256_set1_epi16(0x26);
  for (; k + 32 <= count; k += 32) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 2 * k));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 2 * k + 32));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), a);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k + 16), b);
    const auto hitsA = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi16(a, amp)));
    const auto hitsB = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi16(b, amp)));
    if ((hitsA | hitsB) != 0) {
      const uint64_t hits = uint64_t{hitsA} | (uint64_t{hitsB} << 32);
      return k + static_cast<size_t>(__builtin_ctzll(hits)) / 2;
    }
  }
  for (; k + 16 <= count; k += 16) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 2 * k));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), v);
    const auto hits = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi16(v, amp)));
    if (hits != 0) return k + static_cast<size_t>(__builtin_ctz(hits)) / 2;
  }
  return CopyUpToAmpersandScalar(in, count, out, k);
}

ZRV_TARGET_AVX2 bool BytesReadyAvx2(const unsigned char* bytes, size_t count) {
  size_t k = 0;
  for (; k + 32 <= count; k += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + k));
    __m256i s = _mm256_cmpeq_epi8(v, _mm256_set1_epi8(0x22));
    s = _mm256_or_si256(s, _mm256_cmpeq_epi8(_mm256_or_si256(v, _mm256_set1_epi8(1)), _mm256_set1_epi8(0x27)));
    s = _mm256_or_si256(s, _mm256_cmpeq_epi8(_mm256_or_si256(v, _mm256_set1_epi8(2)), _mm256_set1_epi8(0x3E)));
    if (_mm256_movemask_epi8(_mm256_or_si256(s, v)) != 0) return false;
  }
  return BytesReadyScalar(bytes, count, k);
}

ZRV_TARGET_AVX2 EncodeBytesStop EncodeAsciiBytesAvx2(const unsigned char* in, size_t count,
                                                             unsigned char* out, unsigned char* end) {
  size_t i = 0;
  while (i + 32 <= count && end - out >= 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), v);
    const auto special = static_cast<uint32_t>(_mm256_movemask_epi8(SpecialBytesAvx2(v)));
    if (special == 0) {
      i += 32;
      out += 32;
      continue;
    }
    const auto plain = static_cast<size_t>(__builtin_ctz(special));
    i += plain;
    out += plain;
    const unsigned char b = in[i];
    if (b >= 0x80 || end - out < 8) return {i, out};
    std::memcpy(out, kByteTexts.bytes[b], 8);  // ASCII texts fit in eight bytes
    out += kByteTexts.bytes[b][kLengthSlot];
    ++i;
  }
  return EncodeAsciiBytesScalar(in, count, out, end, i);
}

// Text between references is often short: one 16-byte step first, and the wide
// loop only for what lies beyond it.
ZRV_TARGET_AVX2 size_t CopyBytesUpToStopAvx2(const unsigned char* in, size_t count, unsigned char* out) {
  size_t k = 0;
  if (count >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
    const auto hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(0x26)), v)));
    if (hits != 0) return static_cast<size_t>(__builtin_ctz(hits));
    k = 16;
  }
  const __m256i amp = _mm256_set1_epi8(0x26);
  for (; k + 64 <= count; k += 64) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + k));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + k + 32));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), a);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k + 32), b);
    const auto hitsA = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpeq_epi8(a, amp), a)));
    const auto hitsB = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpeq_epi8(b, amp), b)));
    if ((hitsA | hitsB) != 0) {
      const uint64_t hits = uint64_t{hitsA} | (uint64_t{hitsB} << 32);
      return k + static_cast<size_t>(__builtin_ctzll(hits));
    }
  }
  for (; k + 32 <= count; k += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + k));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), v);
    const auto hits = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpeq_epi8(v, amp), v)));
    if (hits != 0) return k + static_cast<size_t>(__builtin_ctz(hits));
  }
  return CopyBytesUpToStopScalar(in, count, out, k);
}

constexpr HtmlScanKernels kSse2Kernels = {
    EncodeAsciiSse2,  EncodeUnitGroupsWith<EightPlainSse2>, CopyUpToAmpersandSse2, DecodeUnitsSse2,
    BytesReadySse2,   EncodeAsciiBytesSse2,                 CopyBytesUpToStopSse2, DecodeBytesSse2,
};

constexpr HtmlScanKernels kAvx2Kernels = {
    EncodeAsciiAvx2,  EncodeUnitGroupsWith<EightPlainSse2>, CopyUpToAmpersandAvx2, DecodeUnitsSse2,
    BytesReadyAvx2,   EncodeAsciiBytesAvx2,                 CopyBytesUpToStopAvx2, DecodeBytesSse2,
};

#endif  // ZRV_X86_KERNELS

#if defined(ZRV_NEON_KERNELS)

// ---------------------------------------------------------------------------------
// NEON: 8 units or 16 bytes a block, as SSE2.

// Lanes of all ones for the units that need a reference: above 0x7F, or one of
// 0x22, 0x26, 0x27, 0x3C, 0x3E.
inline uint16x8_t SpecialUnitsNeon(uint16x8_t v) {
  uint16x8_t s = vtstq_u16(v, vdupq_n_u16(0xFF80));
  s = vorrq_u16(s, vceqq_u16(v, vdupq_n_u16(0x22)));
  s = vorrq_u16(s, vceqq_u16(vorrq_u16(v, vdupq_n_u16(1)), vdupq_n_u16(0x27)));
  return vorrq_u16(s, vceqq_u16(vorrq_u16(v, vdupq_n_u16(2)), vdupq_n_u16(0x3E)));
}

inline uint16x8_t LoadUnits(const unsigned char* units) { return vreinterpretq_u16_u8(vld1q_u8(units)); }

EncodeStop EncodeAsciiNeon(const unsigned char* in, size_t count, uint16_t* out, uint16_t* end) {
  size_t i = 0;
  while (i + 8 <= count && end - out >= 8) {
    const uint16x8_t v = LoadUnits(in + 2 * i);
    vst1q_u16(out, v);
    const uint32_t special = UnitMask(SpecialUnitsNeon(v));
    if (special == 0) {
      i += 8;
      out += 8;
      continue;
    }
    const auto plain = static_cast<size_t>(__builtin_ctz(special));
    i += plain;
    out += plain;
    const uint16_t u = UnitAt(in, i);
    if (u >= 0x80 || end - out < 8) return {i, out};
    std::memcpy(out, kUnitTexts.units[u], 16);  // ASCII texts fit in eight units
    out += kUnitTexts.units[u][kLengthSlot];
    ++i;
  }
  return EncodeAsciiScalar(in, count, out, end, i);
}

bool EightPlainNeon(const unsigned char* units) { return vmaxvq_u16(SpecialUnitsNeon(LoadUnits(units))) == 0; }

size_t CopyUpToAmpersandNeon(const unsigned char* in, size_t count, uint16_t* out) {
  size_t k = 0;
  for (; k + 8 <= count; k += 8) {
    const uint16x8_t v = LoadUnits(in + 2 * k);
    vst1q_u16(out + k, v);
    const uint32_t hits = UnitMask(vceqq_u16(v, vdupq_n_u16(0x26)));
    if (hits != 0) return k + static_cast<size_t>(__builtin_ctz(hits));
  }
  return CopyUpToAmpersandScalar(in, count, out, k);
}

// DecodeEightUnitsSse2 in NEON lanes.
Decoded DecodeEightUnitsNeon(uint16x8_t v, uint16_t ninth) {
  const uint32_t semicolons = UnitMask(vceqq_u16(v, vdupq_n_u16(0x3B)));
  size_t length = 8;
  if (semicolons != 0) {
    length = static_cast<size_t>(__builtin_ctz(semicolons));
    if (length == 0) return {0, 0};
  } else if (ninth != u';') {
    return {0, 0};
  }
  const size_t taken = length + 1;
  if (vgetq_lane_u16(v, 0) != u'#') {
    // Narrowing saturates: units past 0xFF become 0xFF, which no name holds.
    const uint64_t packed = vget_lane_u64(vreinterpret_u64_u8(vqmovn_u16(v)), 0);
    const uint32_t value = NameValue(packed, length);
    return {value, value == 0 ? 0 : taken};
  }
  if (length > 6) return {0, 0};
  uint16_t run[8];
  vst1q_u16(run, v);
  uint32_t value = 0;
  size_t stop;
  if (length >= 2 && run[1] == u'x') {
    value = HexRunValue(run, length, stop);
  } else {
    const uint16x8_t d = vsubq_u16(v, vdupq_n_u16(u'0'));
    // Lanes 1 to 7 at bits 0 to 6; the bits above are clear, so the count stops
    // by lane 7 at the latest.
    const uint32_t lanes = (UnitMask(vcleq_u16(d, vdupq_n_u16(9))) >> 1) & 0x7Fu;
    size_t count = static_cast<size_t>(__builtin_ctz(~lanes));
    if (count > length - 1) count = length - 1;
    stop = 1 + count;
    const uint16x8_t weights = vreinterpretq_u16_s16(vld1q_s16(kDigitWeights[count]));
    const uint32x4_t sums = vaddq_u32(vmull_u16(vget_low_u16(d), vget_low_u16(weights)), vmull_high_u16(d, weights));
    value = vaddvq_u32(sums);
  }
  if (stop < length && run[stop] == u'-') return {0, 0};
  return {value, value == 0 ? 0 : taken};
}

Decoded DecodeUnitsNeon(const unsigned char* units, uint16_t ninth) {
  return DecodeEightUnitsNeon(LoadUnits(units), ninth);
}

Decoded DecodeBytesNeon(const unsigned char* bytes, unsigned char ninth) {
  return DecodeEightUnitsNeon(vmovl_u8(vld1_u8(bytes)), ninth);
}

bool BytesReadyNeon(const unsigned char* bytes, size_t count) {
  size_t k = 0;
  for (; k + 16 <= count; k += 16) {
    if (vmaxvq_u8(SpecialBytesNeon(vld1q_u8(bytes + k))) != 0) return false;
  }
  return BytesReadyScalar(bytes, count, k);
}

EncodeBytesStop EncodeAsciiBytesNeon(const unsigned char* in, size_t count, unsigned char* out, unsigned char* end) {
  size_t i = 0;
  while (i + 16 <= count && end - out >= 16) {
    const uint8x16_t v = vld1q_u8(in + i);
    vst1q_u8(out, v);
    const uint32_t special = ByteMask(SpecialBytesNeon(v));
    if (special == 0) {
      i += 16;
      out += 16;
      continue;
    }
    const auto plain = static_cast<size_t>(__builtin_ctz(special));
    i += plain;
    out += plain;
    const unsigned char b = in[i];
    if (b >= 0x80 || end - out < 8) return {i, out};
    std::memcpy(out, kByteTexts.bytes[b], 8);  // ASCII texts fit in eight bytes
    out += kByteTexts.bytes[b][kLengthSlot];
    ++i;
  }
  return EncodeAsciiBytesScalar(in, count, out, end, i);
}

size_t CopyBytesUpToStopNeon(const unsigned char* in, size_t count, unsigned char* out) {
  size_t k = 0;
  for (; k + 16 <= count; k += 16) {
    const uint8x16_t v = vld1q_u8(in + k);
    vst1q_u8(out + k, v);
    const uint32_t hits = ByteMask(vorrq_u8(vceqq_u8(v, vdupq_n_u8(0x26)), HighBytes(v)));
    if (hits != 0) return k + static_cast<size_t>(__builtin_ctz(hits));
  }
  return CopyBytesUpToStopScalar(in, count, out, k);
}

constexpr HtmlScanKernels kNeonKernels = {
    EncodeAsciiNeon,  EncodeUnitGroupsWith<EightPlainNeon>, CopyUpToAmpersandNeon, DecodeUnitsNeon,
    BytesReadyNeon,   EncodeAsciiBytesNeon,                 CopyBytesUpToStopNeon, DecodeBytesNeon,
};

#endif  // ZRV_NEON_KERNELS

const HtmlScanKernels& ChooseKernels(CpuLevel level) {
#if defined(ZRV_X86_KERNELS)
  if (Includes(level, CpuLevel::kAvx2)) return kAvx2Kernels;
  if (Includes(level, CpuLevel::kSse2)) return kSse2Kernels;
#elif defined(ZRV_NEON_KERNELS)
  if (Includes(level, CpuLevel::kNeon)) return kNeonKernels;
#endif
  (void)level;
  return kScalarKernels;
}

}  // namespace

const HtmlScanKernels& ChosenHtmlScanKernels() {
  static const HtmlScanKernels& kernels = ChooseKernels(SimdLevel());
  return kernels;
}

}  // namespace zrv::html
