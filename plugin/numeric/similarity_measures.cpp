#include "numeric/similarity_measures.h"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <type_traits>

#include "frame/host_interface.h"
#include "frame/memory_blocks.h"
#include "numeric/similarity.h"
#include "numeric/similarity_word.h"

// All three measures are bit-parallel over the code points of one string (the
// pattern): a 64-bit word of masks per 64 code points, one mask per distinct code
// point saying where it occurs.
//
// - Jaro: for each code point of `b`, the free places of its value in `a` within
//   the window are its mask, less the places taken, cut to the window; the lowest
//   bit is the match. The window moves one place per code point, so a match costs
//   the words the window spans, one in most strings.
// - Levenshtein: Hyyrö's form of Myers' column step, a handful of word operations
//   per 64 pattern code points and text code point.
// - Optimal string alignment: the same step with Hyyrö's swap term, which needs the
//   previous column's masks and zero-diagonal vector.
//
// The common prefix and suffix of the two strings are cut before either edit
// distance: an edit that touches them can always be traded for one that does not,
// swaps included. Jaro keeps them: a unit further left may take a trailing one.

namespace {

constexpr int kWordBits = 64;
// The longest `b` whose matched places JaroWithinWord keeps on the stack.
constexpr int32_t kLongestWordReach = 1 << 14;

constexpr double kBoostThreshold = 0.7;
constexpr size_t kLongestBoostedPrefix = 4;
constexpr double kDefaultPrefixWeight = 0.1;
constexpr double kLargestPrefixWeight = 0.25;

template <typename Unit>
struct SpanOf {
  const Unit* data;
  int32_t length;
};
using Span = SpanOf<uint32_t>;
// 7-bit text read from its stored bytes: a code point a byte.
using ByteSpan = SpanOf<unsigned char>;

constexpr uint32_t kEncodingNone = 0x0000FFFF;
constexpr uint32_t kEncodingASCII = 0x00000600;
constexpr uint32_t kEncodingUTF8 = 0x08000100;
constexpr uint32_t kEncodingWindowsLatin1 = 0x00000500;

// The stored bytes of `s` when they are 7-bit text under a tag whose lower half is
// ASCII (raw bytes read as Mac OS Roman, whose lower half is ASCII too): then they
// are its code points, as the text view would give them, with no conversion. Most
// names and words compared are such text, and for them the conversion costs more
// than the measure.
bool ReadSevenBit(REALstringStruct* s, ByteSpan* out) {
  const StoredBytes bytes = ReadStoredBytes(s);
  if (bytes.length > 64 * 1024) return false;
  if (bytes.length > 0) {
    const uint32_t tag = REALGetStringEncoding(s);
    if (tag != kEncodingUTF8 && tag != kEncodingASCII && tag != kEncodingWindowsLatin1 && tag != kEncodingNone) {
      return false;
    }
    unsigned char any = 0;
    for (int32_t i = 0; i < bytes.length; ++i) any |= bytes.data[i];
    if (any >= 0x80) return false;
  }
  *out = {bytes.data, bytes.length};
  return true;
}

bool IsHighSurrogate(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The code points of one argument: the units the table's measures read, with each
// surrogate pair joined. Most text has no pair, and is used where it lies.
class CodePoints {
 public:
  explicit CodePoints(REALstringStruct* s) : units_(s) {
    const uint32_t* u = units_.data();
    const int32_t n = units_.length();
    int32_t first = 0;
    while (first + 1 < n && !(IsHighSurrogate(u[first]) && IsLowSurrogate(u[first + 1]))) ++first;
    if (first + 1 >= n) {
      span_ = {u, n};
      return;
    }
    joined_.emplace(static_cast<size_t>(n));
    uint32_t* out = joined_->get();
    if (out == nullptr) {
      ok_ = false;
      return;
    }
    std::memcpy(out, u, static_cast<size_t>(first) * sizeof(uint32_t));
    int32_t k = first;
    for (int32_t i = first; i < n; ++i) {
      if (i + 1 < n && IsHighSurrogate(u[i]) && IsLowSurrogate(u[i + 1])) {
        out[k++] = 0x10000 + ((u[i] - 0xD800) << 10) + (u[i + 1] - 0xDC00);
        ++i;
      } else {
        out[k++] = u[i];
      }
    }
    span_ = {out, k};
  }
  CodePoints(const CodePoints&) = delete;
  CodePoints& operator=(const CodePoints&) = delete;

  bool ok() const { return ok_; }
  Span span() const { return span_; }

 private:
  ArgumentUnits units_;
  std::optional<UninitializedBuffer<uint32_t>> joined_;
  Span span_{nullptr, 0};
  bool ok_ = true;
};

// The masks of a pattern of 1 to 64 code points, as the table's measures build them.
template <typename Unit>
zrv::similarity_word::WordMasks MasksOf(SpanOf<Unit> pattern, SpanOf<Unit> text) {
  return zrv::similarity_word::WordMasks(pattern.data, pattern.length, text.data, text.length);
}

// For a pattern of any length: dense numbers 1..K for its distinct values (0 for a
// value it lacks), the masks of each number a row of words, and the number of each
// code point of one text, so that a column step finds its row with no lookup.
class BlockMasks {
 public:
  BlockMasks(Span pattern, Span text)
      : words_((static_cast<size_t>(pattern.length) + kWordBits - 1) / kWordBits),
        slots_(std::bit_ceil(static_cast<size_t>(pattern.length) * 2 + 2)),
        keys_(slots_),
        numbers_(slots_),
        textNumbers_(static_cast<size_t>(text.length)) {
    if (keys_.get() == nullptr || numbers_.get() == nullptr || textNumbers_.get() == nullptr) return;
    std::memset(direct_, 0, sizeof direct_);
    std::memset(numbers_.get(), 0, slots_ * sizeof(uint32_t));
    uint32_t* patternNumbers = nullptr;
    UninitializedBuffer<uint32_t> placed(static_cast<size_t>(pattern.length));
    patternNumbers = placed.get();
    if (patternNumbers == nullptr) return;
    uint32_t count = 0;
    for (int32_t i = 0; i < pattern.length; ++i) {
      uint32_t& number = NumberSlot(pattern.data[i]);
      if (number == 0) number = ++count;
      patternNumbers[i] = number;
    }
    rows_.emplace((static_cast<size_t>(count) + 1) * words_);
    uint64_t* rows = rows_->get();
    if (rows == nullptr) return;
    for (int32_t i = 0; i < pattern.length; ++i) {
      rows[patternNumbers[i] * words_ + static_cast<size_t>(i) / kWordBits] |= uint64_t{1} << (i % kWordBits);
    }
    for (int32_t j = 0; j < text.length; ++j) textNumbers_.get()[j] = Find(text.data[j]);
    ok_ = true;
  }

  bool ok() const { return ok_; }
  size_t words() const { return words_; }
  // The row of masks of text code point j.
  const uint64_t* Row(int32_t j) const { return rows_->get() + textNumbers_.get()[j] * words_; }

 private:
  static constexpr uint32_t kDirect = 256;

  static size_t Hash(uint32_t unit) { return unit * 0x9E3779B1u; }

  uint32_t& NumberSlot(uint32_t unit) {
    if (unit < kDirect) return direct_[unit];
    const size_t mask = slots_ - 1;
    for (size_t i = Hash(unit) & mask;; i = (i + 1) & mask) {
      if (numbers_.get()[i] == 0) {
        keys_.get()[i] = unit;
        return numbers_.get()[i];
      }
      if (keys_.get()[i] == unit) return numbers_.get()[i];
    }
  }

  uint32_t Find(uint32_t unit) const {
    if (unit < kDirect) return direct_[unit];
    const size_t mask = slots_ - 1;
    for (size_t i = Hash(unit) & mask;; i = (i + 1) & mask) {
      if (numbers_.get()[i] == 0) return 0;
      if (keys_.get()[i] == unit) return numbers_.get()[i];
    }
  }

  size_t words_;
  size_t slots_;
  uint32_t direct_[kDirect];
  UninitializedBuffer<uint32_t> keys_;
  UninitializedBuffer<uint32_t> numbers_;
  UninitializedBuffer<uint32_t> textNumbers_;
  std::optional<ZeroedBuffer<uint64_t>> rows_;
  bool ok_ = false;
};

// ---- Jaro–Winkler ----------------------------------------------------------

struct JaroCounts {
  int64_t matched;
  int64_t transpositions;  // places where the matched units differ, not yet halved
};

// The places at which the matched units of `a` and of `b`, each in order, differ,
// given the matched places of each as bits.
template <typename Unit>
int64_t CountTranspositions(SpanOf<Unit> a, const uint64_t* aFlags, SpanOf<Unit> b, const uint64_t* bFlags,
                            size_t bWords) {
  int64_t t = 0;
  size_t aw = 0;
  uint64_t aBits = aFlags[0];
  for (size_t bw = 0; bw < bWords; ++bw) {
    for (uint64_t bBits = bFlags[bw]; bBits != 0; bBits &= bBits - 1) {
      while (aBits == 0) aBits = aFlags[++aw];
      const size_t i = aw * kWordBits + static_cast<size_t>(std::countr_zero(aBits));
      const size_t j = bw * kWordBits + static_cast<size_t>(std::countr_zero(bBits));
      t += a.data[i] != b.data[j];
      aBits &= aBits - 1;
    }
  }
  return t;
}

// Matching for an `a` of 1 to 64 code points.
template <typename Unit>
JaroCounts JaroWithinWord(SpanOf<Unit> a, SpanOf<Unit> b, int64_t window) {
  const zrv::similarity_word::WordMasks masks = MasksOf(a, b);
  uint64_t aFlag = 0;
  uint64_t bFlags[kLongestWordReach / kWordBits];
  const size_t bWords = (static_cast<size_t>(b.length) + kWordBits - 1) / kWordBits;
  std::memset(bFlags, 0, bWords * sizeof(uint64_t));
  const uint64_t aAll = a.length == kWordBits ? ~uint64_t{0} : (uint64_t{1} << a.length) - 1;
  for (int32_t j = 0; j < b.length; ++j) {
    const int64_t lo = j - window;
    const int64_t hi = j + window;
    if (lo >= a.length) break;
    uint64_t range = aAll;
    if (hi < a.length - 1) range &= (uint64_t{2} << hi) - 1;
    if (lo > 0) range &= ~uint64_t{0} << lo;
    const uint64_t free = masks.Get(b.data[j]) & range & ~aFlag;
    if (free != 0) {
      aFlag |= free & (0 - free);
      bFlags[j / kWordBits] |= uint64_t{1} << (j % kWordBits);
    }
  }
  const int64_t m = std::popcount(aFlag);
  if (m == 0) return {0, 0};
  return {m, CountTranspositions(a, &aFlag, b, bFlags, bWords)};
}

// Matching for an `a` of any length; false when memory is short.
bool JaroByBlocks(Span a, Span b, int64_t window, JaroCounts* out) {
  const BlockMasks masks(a, b);
  if (!masks.ok()) return false;
  const size_t aWords = masks.words();
  const size_t bWords = (static_cast<size_t>(b.length) + kWordBits - 1) / kWordBits;
  ZeroedBuffer<uint64_t> aFlags(aWords);
  ZeroedBuffer<uint64_t> bFlags(bWords);
  if (aFlags.get() == nullptr || bFlags.get() == nullptr) return false;
  uint64_t* af = aFlags.get();
  for (int32_t j = 0; j < b.length; ++j) {
    const int64_t lo = j - window < 0 ? 0 : j - window;
    const int64_t hi = j + window < a.length - 1 ? j + window : a.length - 1;
    if (lo > hi) break;
    const uint64_t* row = masks.Row(j);
    const size_t loWord = static_cast<size_t>(lo) / kWordBits;
    const size_t hiWord = static_cast<size_t>(hi) / kWordBits;
    for (size_t w = loWord; w <= hiWord; ++w) {
      uint64_t free = row[w] & ~af[w];
      if (w == loWord) free &= ~uint64_t{0} << (lo % kWordBits);
      if (w == hiWord) free &= ~uint64_t{0} >> (kWordBits - 1 - hi % kWordBits);
      if (free != 0) {
        af[w] |= free & (0 - free);
        bFlags.get()[j / kWordBits] |= uint64_t{1} << (j % kWordBits);
        break;
      }
    }
  }
  int64_t m = 0;
  for (size_t w = 0; w < aWords; ++w) m += std::popcount(af[w]);
  out->matched = m;
  out->transpositions = m == 0 ? 0 : CountTranspositions(a, af, b, bFlags.get(), bWords);
  return true;
}

// ---- Edit distances -------------------------------------------------------

template <bool kSwaps, typename Unit>
int64_t DistanceWithinWord(SpanOf<Unit> pattern, SpanOf<Unit> text) {
  const zrv::similarity_word::WordMasks masks = MasksOf(pattern, text);
  const uint64_t last = uint64_t{1} << (pattern.length - 1);
  uint64_t vp = ~uint64_t{0};
  uint64_t vn = 0;
  uint64_t d0 = 0;
  uint64_t pmBefore = 0;
  int64_t distance = pattern.length;
  for (int32_t j = 0; j < text.length; ++j) {
    const uint64_t pm = masks.Get(text.data[j]);
    const uint64_t x = pm | vn;
    uint64_t next = (((x & vp) + vp) ^ vp) | x;
    if constexpr (kSwaps) {
      next |= ((~d0 & pm) << 1) & pmBefore;
      pmBefore = pm;
    }
    d0 = next;
    uint64_t hp = vn | ~(d0 | vp);
    uint64_t hn = d0 & vp;
    distance += (hp & last) != 0;
    distance -= (hn & last) != 0;
    hp = (hp << 1) | 1;
    hn <<= 1;
    vp = hn | ~(d0 | hp);
    vn = hp & d0;
  }
  return distance;
}

// The column step over every word of the pattern; false when memory is short.
template <bool kSwaps>
bool DistanceByBlocks(Span pattern, Span text, int64_t* distance) {
  const BlockMasks masks(pattern, text);
  if (!masks.ok()) return false;
  const size_t words = masks.words();
  // vp, vn, d0 and the previous column's masks, word by word.
  UninitializedBuffer<uint64_t> state(words * 4);
  if (state.get() == nullptr) return false;
  uint64_t* vps = state.get();
  uint64_t* vns = vps + words;
  uint64_t* d0s = vns + words;
  uint64_t* pmBefore = d0s + words;
  for (size_t w = 0; w < words; ++w) {
    vps[w] = ~uint64_t{0};
    vns[w] = 0;
    d0s[w] = 0;
    pmBefore[w] = 0;
  }
  const uint64_t last = uint64_t{1} << ((pattern.length - 1) % kWordBits);
  int64_t d = pattern.length;
  for (int32_t j = 0; j < text.length; ++j) {
    const uint64_t* row = masks.Row(j);
    uint64_t hpCarry = 1;
    uint64_t hnCarry = 0;
    uint64_t swapCarry = 0;
    for (size_t w = 0; w < words; ++w) {
      const uint64_t pm = row[w];
      const uint64_t vp = vps[w];
      const uint64_t vn = vns[w];
      const uint64_t x = pm | hnCarry;
      uint64_t d0 = (((x & vp) + vp) ^ vp) | x | vn;
      if constexpr (kSwaps) {
        const uint64_t fresh = ~d0s[w] & pm;
        d0 |= ((fresh << 1) | swapCarry) & pmBefore[w];
        swapCarry = fresh >> 63;
        pmBefore[w] = pm;
        d0s[w] = d0;
      }
      uint64_t hp = vn | ~(d0 | vp);
      uint64_t hn = d0 & vp;
      if (w == words - 1) {
        d += (hp & last) != 0;
        d -= (hn & last) != 0;
      }
      const uint64_t hpOut = hp >> 63;
      const uint64_t hnOut = hn >> 63;
      hp = (hp << 1) | hpCarry;
      hn = (hn << 1) | hnCarry;
      hpCarry = hpOut;
      hnCarry = hnOut;
      vps[w] = hn | ~(d0 | hp);
      vns[w] = hp & d0;
    }
  }
  *distance = d;
  return true;
}

// The distance of two code point strings; false when memory is short.
template <typename Unit>
bool Distance(SpanOf<Unit> a, SpanOf<Unit> b, bool swaps, int64_t* distance) {
  int32_t prefix = 0;
  const int32_t shorter = a.length < b.length ? a.length : b.length;
  while (prefix < shorter && a.data[prefix] == b.data[prefix]) ++prefix;
  int32_t suffix = 0;
  while (suffix < shorter - prefix && a.data[a.length - 1 - suffix] == b.data[b.length - 1 - suffix]) ++suffix;
  SpanOf<Unit> pattern{a.data + prefix, a.length - prefix - suffix};
  SpanOf<Unit> text{b.data + prefix, b.length - prefix - suffix};
  if (pattern.length > text.length) {
    const SpanOf<Unit> t = pattern;
    pattern = text;
    text = t;
  }
  if (pattern.length == 0) {
    *distance = text.length;
    return true;
  }
  if (pattern.length <= kWordBits) {
    *distance = swaps ? DistanceWithinWord<true>(pattern, text) : DistanceWithinWord<false>(pattern, text);
    return true;
  }
  if constexpr (std::is_same_v<Unit, uint32_t>) {
    return swaps ? DistanceByBlocks<true>(pattern, text, distance) : DistanceByBlocks<false>(pattern, text, distance);
  } else {
    return false;  // bytes take the word-wide path only (see EditCount)
  }
}

// The edit count of `a` and `b`: from their stored bytes when both are short 7-bit
// text, else from their code points; false when memory is short.
bool EditCount(REALstringStruct* a, REALstringStruct* b, bool swaps, int64_t* distance, int32_t* longer) {
  ByteSpan ba, bb;
  if (ReadSevenBit(a, &ba) && ReadSevenBit(b, &bb) && (ba.length <= kWordBits || bb.length <= kWordBits)) {
    *longer = ba.length > bb.length ? ba.length : bb.length;
    return Distance(ba, bb, swaps, distance);
  }
  const CodePoints aPoints(a);
  const CodePoints bPoints(b);
  if (!aPoints.ok() || !bPoints.ok()) return false;
  *longer = aPoints.span().length > bPoints.span().length ? aPoints.span().length : bPoints.span().length;
  return Distance(aPoints.span(), bPoints.span(), swaps, distance);
}

// The Jaro–Winkler similarity of two code point strings with the weight already
// settled; false when memory is short.
template <typename Unit>
bool JaroWinkler(SpanOf<Unit> pa, SpanOf<Unit> pb, double weight, double* out) {
  if (pa.length == 0 && pb.length == 0) {
    *out = 1.0;
    return true;
  }
  *out = 0.0;
  if (pa.length == 0 || pb.length == 0) return true;

  const int64_t longer = pa.length > pb.length ? pa.length : pb.length;
  const int64_t window = longer / 2 - 1 > 0 ? longer / 2 - 1 : 0;
  // Code points of `b` past the last window that reaches into `a` match nothing.
  SpanOf<Unit> reach = pb;
  if (reach.length > pa.length + window) reach.length = static_cast<int32_t>(pa.length + window);
  JaroCounts counts{0, 0};
  if (pa.length <= kWordBits && reach.length <= kLongestWordReach) {
    counts = JaroWithinWord(pa, reach, window);
  } else if constexpr (std::is_same_v<Unit, uint32_t>) {
    if (!JaroByBlocks(pa, reach, window, &counts)) return false;
  } else {
    return false;
  }
  if (counts.matched == 0) return true;

  const double m = static_cast<double>(counts.matched);
  double sim = 0;
  sim += m / static_cast<double>(pa.length);
  sim += m / static_cast<double>(pb.length);
  sim += (m - static_cast<double>(counts.transpositions / 2)) / m;
  sim /= 3.0;

  if (sim > kBoostThreshold) {
    size_t limit = static_cast<size_t>(pa.length < pb.length ? pa.length : pb.length);
    if (limit > kLongestBoostedPrefix) limit = kLongestBoostedPrefix;
    size_t prefix = 0;
    while (prefix < limit && pa.data[prefix] == pb.data[prefix]) ++prefix;
    sim += static_cast<double>(prefix) * weight * (1.0 - sim);
    if (sim > 1.0) sim = 1.0;
  }
  *out = sim;
  return true;
}

}  // namespace

double JaroWinklerSimilarityZRV(REALstringStruct* a, REALstringStruct* b, double prefixWeight) {
  // nan is no weight a user chose: it takes the usual one rather than poisoning the
  // result; weights past 0.25 could lift the similarity above 1.
  double weight = prefixWeight;
  if (std::isnan(weight)) weight = kDefaultPrefixWeight;
  if (weight < 0.0) weight = 0.0;
  if (weight > kLargestPrefixWeight) weight = kLargestPrefixWeight;

  double sim = 0.0;
  ByteSpan ba, bb;
  if (ReadSevenBit(a, &ba) && ReadSevenBit(b, &bb) && ba.length <= kWordBits) {
    if (JaroWinkler(ba, bb, weight, &sim)) return sim;
  }
  const CodePoints aPoints(a);
  const CodePoints bPoints(b);
  if (!aPoints.ok() || !bPoints.ok()) return 0.0;
  if (!JaroWinkler(aPoints.span(), bPoints.span(), weight, &sim)) return 0.0;
  return sim;
}

int32_t EditDistanceZRV(REALstringStruct* a, REALstringStruct* b, uint8_t transpositions) {
  int64_t distance = 0;
  int32_t longer = 0;
  if (!EditCount(a, b, transpositions != 0, &distance, &longer)) return 0;
  return static_cast<int32_t>(distance);
}

double NormalizedEditDistanceZRV(REALstringStruct* a, REALstringStruct* b, uint8_t transpositions) {
  int64_t distance = 0;
  int32_t longer = 0;
  if (!EditCount(a, b, transpositions != 0, &distance, &longer)) return 0.0;
  if (longer == 0) return 0.0;
  return static_cast<double>(distance) / static_cast<double>(longer);
}
