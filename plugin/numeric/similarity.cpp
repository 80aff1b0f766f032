#include "numeric/similarity.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <type_traits>

#include "frame/host_interface.h"
#include "frame/memory_blocks.h"
#include "hoststring/result_strings.h"
#include "hoststring/text_views.h"
#include "lowlevel/utf8_sequence.h"
#include "numeric/similarity_kernels.h"
#include "numeric/similarity_word.h"


// Both measures have a plain form: a window scan over flag arrays for Jaro, a full
// distance matrix for the edit distance. The code below computes the same numbers
// another way, bit for bit:
//
// - Leading units that the two strings share are matched to each other by Jaro,
//   each to the unit in its own place, before any other unit is looked at: every
//   lower place is taken by then. So they are counted and left out, and the rest is
//   matched with the window that the full lengths give. Trailing units are not: a
//   unit further left may take one of them.
// - Jaro matching splits by unit value: a unit of `a` can only take an equal unit
//   of `b`, and as the window only moves right, the lowest free equal unit in the
//   window is the first one of that value not yet taken and not left behind. So
//   each value keeps a cursor into the places it holds in `b` (rows of bits, one bit
//   a place, for a `b` of up to 512 units; a list of places beyond), and matching
//   costs O(la + lb) instead of O(la · W).
// - The restricted edit distance of two strings is that of what remains once their
//   common prefix and suffix are cut off: an edit that touches them can always be
//   traded for one that does not, swaps included.
// - The edit distance is Hyyrö's bit-parallel form of the distance matrix with the
//   adjacent-swap term: one column of the matrix is a few bit vectors over the
//   shorter string, so a column costs a handful of word operations per 64 units
//   and memory grows with one string, not with the product.
//
// The working memory of strings of up to a few hundred units is on the stack, so a
// measure of names and lines of text takes no allocation. What callers see stays as
// the plain form has it, including the size bound of the matrix that is no longer
// allocated.

namespace {

using zrv::similarity_word::ByteUnits;
using zrv::similarity_word::Carries;
using zrv::similarity_word::ColumnWord;
using zrv::similarity_word::DistanceWithinWord;
using zrv::similarity_word::kWordBits;
using zrv::similarity_word::Load;
using zrv::similarity_word::Matching;
using zrv::similarity_word::MatchWithinWord;
using zrv::similarity_word::StepWord;
using zrv::similarity_word::Units;
using zrv::similarity_word::UnitsOf;
using zrv::similarity_word::WordMasks;

constexpr const char* kOutOfMemoryClass = "OutOfMemoryException";
constexpr const char* kOutOfMemoryMessage = "Failed to allocate memory for temporary buffer.";

constexpr double kBoostThreshold = 0.7;
constexpr int32_t kLongestBoostedPrefix = 4;
constexpr double kBoostPerUnit = 0.1;
constexpr double kJaroDivisor = 3.0;

// Working memory kept on the stack: the masks and vectors of a string of up to
// kStackUnits units with up to 128 distinct values (any 7-bit text) fit, so do the
// value numbers of a string of up to kStackUnits units of any values.
constexpr int32_t kStackUnits = 512;
constexpr size_t kStackWords = (128 + 1) * (kStackUnits / kWordBits);


void RaiseOutOfMemory() { RaiseException(kOutOfMemoryClass, kOutOfMemoryMessage); }

// How many leading units `a` and `b` share, at most `n`: a word of units at a time,
// the first unequal unit found from the lowest differing bit.
template <typename Unit>
int32_t CommonPrefix(const Unit* a, const Unit* b, int32_t n) {
  constexpr int32_t kPerWord = 8 / sizeof(Unit);
  int32_t k = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; k + kPerWord <= n; k += kPerWord) {
      const uint64_t diff = Load<uint64_t>(a + k) ^ Load<uint64_t>(b + k);
      if (diff != 0) return k + std::countr_zero(diff) / static_cast<int>(8 * sizeof(Unit));
    }
  }
  while (k < n && a[k] == b[k]) ++k;
  return k;
}

// How many trailing units the strings ending before `aEnd` and `bEnd` share, at
// most `n`.
template <typename Unit>
int32_t CommonSuffix(const Unit* aEnd, const Unit* bEnd, int32_t n) {
  constexpr int32_t kPerWord = 8 / sizeof(Unit);
  int32_t k = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; k + kPerWord <= n; k += kPerWord) {
      const uint64_t diff = Load<uint64_t>(aEnd - k - kPerWord) ^ Load<uint64_t>(bEnd - k - kPerWord);
      if (diff != 0) return k + std::countl_zero(diff) / static_cast<int>(8 * sizeof(Unit));
    }
  }
  while (k < n && aEnd[-1 - k] == bEnd[-1 - k]) ++k;
  return k;
}

// `count` elements of working memory: on the stack up to `kLocal` of them, else
// one heap block. Not cleared; get() is nil when the heap block could not be had.
template <typename T, size_t kLocal>
class Scratch {
 public:
  explicit Scratch(size_t count) {
    if (count <= kLocal) {
      data_ = local_;
    } else {
      heap_.emplace(count);
      data_ = heap_->get();
    }
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  T* get() const { return data_; }

 private:
  T local_[kLocal];
  T* data_ = nullptr;
  std::optional<UninitializedBuffer<T>> heap_;
};

// Dense numbers 1..K for the distinct unit values of one string; 0 stands for a
// value the string does not hold. Values below 256 are numbered in a direct table;
// the others in an open-addressed table of twice as many slots as the string has
// units (rounded up to a power of two), on the stack for strings of up to
// kStackUnits units, set up when the first such value comes.
template <typename Unit>
class ValueNumbers {
 public:
  explicit ValueNumbers(int32_t length) : length_(length) { std::memset(direct_, 0, sizeof direct_); }
  ValueNumbers(const ValueNumbers&) = delete;
  ValueNumbers& operator=(const ValueNumbers&) = delete;

  // False when the table of other values could not be had; numbers are then not
  // to be used.
  bool ok() const { return ok_; }
  uint32_t count() const { return count_; }

  // The number of `unit`, given the next free one if it is new.
  uint32_t Add(Unit unit) {
    if (unit < kDirect) {
      uint32_t& number = direct_[unit];
      if (number == 0) number = ++count_;
      return number;
    }
    if constexpr (sizeof(Unit) > 1) {
      if (slots_ == nullptr && !SetUpSlots()) return 0;
      for (uint32_t i = Hash(unit);; i = (i + 1) & mask_) {
        if (slots_[i].number == 0) {
          slots_[i] = {unit, ++count_};
          return count_;
        }
        if (slots_[i].key == unit) return slots_[i].number;
      }
    }
    return 0;
  }

  uint32_t Find(Unit unit) const {
    if (unit < kDirect) return direct_[unit];
    if constexpr (sizeof(Unit) > 1) {
      if (slots_ == nullptr) return 0;
      for (uint32_t i = Hash(unit);; i = (i + 1) & mask_) {
        if (slots_[i].number == 0) return 0;
        if (slots_[i].key == unit) return slots_[i].number;
      }
    }
    return 0;
  }

 private:
  static constexpr uint32_t kDirect = 256;
  static constexpr uint32_t kLocalSlots = sizeof(Unit) > 1 ? 2 * kStackUnits : 1;

  struct Slot {
    uint32_t key;
    uint32_t number;
  };

  bool SetUpSlots() {
    const uint32_t slots = std::bit_ceil(2 * static_cast<uint32_t>(length_ > 0 ? length_ : 1));
    mask_ = slots - 1;
    if (slots <= kLocalSlots) {
      slots_ = local_;
    } else {
      heap_.emplace(slots);
      slots_ = heap_->get();
      if (slots_ == nullptr) {
        ok_ = false;
        return false;
      }
    }
    std::memset(slots_, 0, sizeof(Slot) * slots);
    return true;
  }

  uint32_t Hash(uint32_t unit) const {
    return static_cast<uint32_t>((uint64_t{unit} * 0x9E3779B97F4A7C15u) >> 32) & mask_;
  }

  int32_t length_;
  uint32_t count_ = 0;
  bool ok_ = true;
  uint32_t direct_[kDirect];
  uint32_t mask_ = 0;
  Slot* slots_ = nullptr;
  Slot local_[kLocalSlots];
  std::optional<UninitializedBuffer<Slot>> heap_;
};

enum class Outcome { kDone, kOutOfMemory, kTooManyValues };

// Matching for a `b` of any length, its places as one row of bit words per value.
// A unit takes the lowest set bit of its value's row at or past the window's start
// and clears it; bits left behind the window are cleared as the start passes them,
// and each value's cursor skips the words that have no bit left, so every word is
// passed once per value. kTooManyValues when the rows would take more than 16
// words a place of `b`, as text with a great many distinct values would.
template <typename Unit>
Outcome MatchByWords(UnitsOf<Unit> a, UnitsOf<Unit> b, int64_t window, Matching* out) {
  const int32_t words = (b.length + kWordBits - 1) / kWordBits;
  ValueNumbers<Unit> numbers(b.length);
  for (int32_t j = 0; j < b.length; ++j) numbers.Add(b.data[j]);
  if (!numbers.ok()) return Outcome::kOutOfMemory;
  const size_t values = static_cast<size_t>(numbers.count()) + 1;
  const size_t rowWords = values * static_cast<size_t>(words);
  if (rowWords > kStackWords && rowWords > 16 * static_cast<size_t>(b.length)) return Outcome::kTooManyValues;

  Scratch<uint64_t, kStackWords> rows(rowWords);
  Scratch<int32_t, 129> cursor(values);  // per value: the lowest word that may hold a free place
  Scratch<uint64_t, kStackUnits / kWordBits> taken(static_cast<size_t>(words));
  const int32_t most = a.length < b.length ? a.length : b.length;
  Scratch<Unit, kStackUnits> matchedA(static_cast<size_t>(most));
  if (rows.get() == nullptr || cursor.get() == nullptr || taken.get() == nullptr || matchedA.get() == nullptr) {
    return Outcome::kOutOfMemory;
  }
  std::memset(rows.get(), 0, rowWords * sizeof(uint64_t));
  std::memset(cursor.get(), 0, values * sizeof(int32_t));
  std::memset(taken.get(), 0, static_cast<size_t>(words) * sizeof(uint64_t));
  for (int32_t j = 0; j < b.length; ++j) {
    uint64_t* row = rows.get() + static_cast<size_t>(numbers.Find(b.data[j])) * static_cast<size_t>(words);
    row[j / kWordBits] |= uint64_t{1} << (j % kWordBits);
  }

  int32_t m = 0;
  for (int32_t i = 0; i < a.length; ++i) {
    const int64_t low = i - window > 0 ? i - window : 0;
    if (low >= b.length) break;
    const uint32_t v = numbers.Find(a.data[i]);
    if (v == 0) continue;
    uint64_t* row = rows.get() + static_cast<size_t>(v) * static_cast<size_t>(words);
    const auto lowWord = static_cast<int32_t>(low / kWordBits);
    int32_t w = cursor.get()[v];
    if (w <= lowWord) {
      w = lowWord;
      row[w] &= ~uint64_t{0} << (low % kWordBits);
    }
    while (w < words && row[w] == 0) ++w;
    cursor.get()[v] = w;
    if (w == words) continue;
    const int64_t place = int64_t{w} * kWordBits + std::countr_zero(row[w]);
    if (place <= i + window) {
      row[w] &= row[w] - 1;
      taken.get()[w] |= uint64_t{1} << (place % kWordBits);
      matchedA.get()[m++] = a.data[i];
    }
  }

  out->matches = m;
  out->mismatches = 0;
  int32_t q = 0;
  for (int32_t w = 0; w < words; ++w) {
    for (uint64_t rest = taken.get()[w]; rest != 0; rest &= rest - 1) {
      out->mismatches += b.data[w * kWordBits + std::countr_zero(rest)] != matchedA.get()[q++];
    }
  }
  return Outcome::kDone;
}

// Matching for any `b`, for text with too many distinct values for rows of bits:
// the places of each value in `b` are listed in order, and each value's cursor
// passes the places that are taken or left behind by the window. False when memory
// is short.
template <typename Unit>
bool MatchByLists(UnitsOf<Unit> a, UnitsOf<Unit> b, int64_t window, Matching* out) {
  const auto lb = static_cast<size_t>(b.length);
  ValueNumbers<Unit> index(b.length);
  UninitializedBuffer<uint32_t> numbers(lb);  // the value number of each place of b
  UninitializedBuffer<uint32_t> places(lb);   // places of b, grouped by value, in order
  ZeroedBuffer<uint32_t> cursor(lb + 2);      // per value: next candidate in `places`
  ZeroedBuffer<uint32_t> end(lb + 2);         // per value: end of its group
  ZeroedBuffer<unsigned char> taken(lb);
  UninitializedBuffer<Unit> matchedA(a.length < b.length ? static_cast<size_t>(a.length) : lb);
  if (!numbers || !places || !cursor || !end || !taken || !matchedA) return false;

  for (size_t j = 0; j < lb; ++j) {
    numbers.get()[j] = index.Add(b.data[j]);
    ++end.get()[numbers.get()[j]];
  }
  if (!index.ok()) return false;
  // Counts become group bounds: value v's places run from cursor[v] to end[v].
  uint32_t start = 0;
  for (uint32_t v = 1; v <= index.count(); ++v) {
    const uint32_t count = end.get()[v];
    cursor.get()[v] = start;
    end.get()[v] = start;
    start += count;
  }
  for (size_t j = 0; j < lb; ++j) places.get()[end.get()[numbers.get()[j]]++] = static_cast<uint32_t>(j);

  int32_t m = 0;
  for (int32_t i = 0; i < a.length; ++i) {
    const int64_t low = i - window > 0 ? i - window : 0;
    if (low >= b.length) break;
    const uint32_t v = index.Find(a.data[i]);
    if (v == 0) continue;
    const int64_t high = i + window + 1;
    uint32_t c = cursor.get()[v];
    const uint32_t last = end.get()[v];
    while (c < last && places.get()[c] < low) ++c;
    if (c < last && places.get()[c] < high) {
      taken.get()[places.get()[c]] = 1;
      matchedA.get()[m++] = a.data[i];
      ++c;
    }
    cursor.get()[v] = c;
  }

  out->matches = m;
  out->mismatches = 0;
  size_t k = 0;
  for (int32_t q = 0; q < m; ++q) {
    while (taken.get()[k] == 0) ++k;
    if (b.data[k] != matchedA.get()[q]) ++out->mismatches;
    ++k;
  }
  return true;
}

// The matching of what is left of `a` and `b` (neither empty) once their common
// prefix is left out, with the window of the full strings; false when memory is
// short.
template <typename Unit>
bool MatchRest(UnitsOf<Unit> a, UnitsOf<Unit> b, int64_t window, Matching* out) {
  if (b.length <= kWordBits) {
    if constexpr (sizeof(Unit) == 1) {
      *out = zrv::ChosenSimilarityKernels().match_bytes_within_word(a, b, window);
      return true;
    }
    *out = MatchWithinWord(a, b, window, WordMasks(b.data, b.length, a.data, a.length));
    return true;
  }
  // Past the stack's share the rows take a heap block and clearing, and the lists
  // cost less.
  if (b.length <= kStackUnits) {
    switch (MatchByWords(a, b, window, out)) {
      case Outcome::kDone: return true;
      case Outcome::kOutOfMemory: return false;
      case Outcome::kTooManyValues: break;
    }
  }
  return MatchByLists(a, b, window, out);
}

// The similarity of two unit sequences; false when memory is short.
template <typename Unit>
bool JaroWinkler(UnitsOf<Unit> a, UnitsOf<Unit> b, double* similarity) {
  if (a.length == 0) {
    *similarity = b.length == 0 ? 1.0 : 0.0;
    return true;
  }
  if (b.length == 0) {
    *similarity = 0.0;
    return true;
  }
  const int32_t half = (a.length > b.length ? a.length : b.length) / 2;
  const int64_t window = half - 1 < 1 ? 0 : half - 1;

  // The shared prefix matches place for place; the rest is matched on its own, in
  // the window of the full lengths.
  const int32_t shared = CommonPrefix(a.data, b.data, a.length < b.length ? a.length : b.length);
  Matching matching;
  const UnitsOf<Unit> restA{a.data + shared, a.length - shared};
  const UnitsOf<Unit> restB{b.data + shared, b.length - shared};
  if (restA.length > 0 && restB.length > 0 && !MatchRest(restA, restB, window, &matching)) return false;
  matching.matches += shared;
  if (matching.matches == 0) {
    *similarity = 0.0;
    return true;
  }

  // Evaluated exactly in this order; a rearranged sum can move the last bit, and
  // with it the boost decision at 0.7.
  const auto m = static_cast<double>(matching.matches);
  const int32_t halfMismatches = matching.mismatches / 2;
  const double jaro =
      ((m / a.length + m / b.length) + static_cast<double>(matching.matches - halfMismatches) / m) /
      kJaroDivisor;
  double result = jaro;
  if (jaro > kBoostThreshold) {
    const int32_t prefix = shared < kLongestBoostedPrefix ? shared : kLongestBoostedPrefix;
    if (prefix > 0) result = jaro + (prefix * kBoostPerUnit) * (1.0 - jaro);
  }
  *similarity = result;
  return true;
}


// The column steps of DistanceByBlocks for a pattern of exactly kWords words (the
// masks laid out as there), with the vectors in registers rather than in memory.
template <size_t kWords, typename Unit>
int64_t DistanceInWords(const ValueNumbers<Unit>& numbers, const uint64_t* masks, int32_t patternLength,
                        UnitsOf<Unit> text) {
  uint64_t vp[kWords];
  uint64_t vn[kWords];
  uint64_t d0[kWords];
  for (size_t w = 0; w < kWords; ++w) {
    vp[w] = ~uint64_t{0};
    vn[w] = 0;
    d0[w] = 0;
  }
  const uint64_t last = uint64_t{1} << ((patternLength - 1) % kWordBits);
  const uint64_t* pmBefore = masks;
  int64_t score = patternLength;
  for (int32_t j = 0; j < text.length; ++j) {
    const uint64_t* pm = masks + numbers.Find(text.data[j]) * kWords;
    Carries carry;
    ColumnWord h{};
    for (size_t w = 0; w < kWords; ++w) h = StepWord(pm[w], pmBefore[w], vp[w], vn[w], d0[w], carry);
    score += (h.hp & last) != 0;
    score -= (h.hn & last) != 0;
    pmBefore = pm;
  }
  return score;
}

// The restricted edit distance of any pattern and text; false when memory is short.
template <typename Unit>
bool DistanceByBlocks(UnitsOf<Unit> pattern, UnitsOf<Unit> text, int64_t* distance) {
  const auto words = static_cast<size_t>((pattern.length + kWordBits - 1) / kWordBits);
  ValueNumbers<Unit> numbers(pattern.length);
  for (int32_t i = 0; i < pattern.length; ++i) numbers.Add(pattern.data[i]);
  if (!numbers.ok()) return false;

  // Row 0 of the masks is the empty mask of every unit the pattern does not hold.
  const size_t maskWords = (static_cast<size_t>(numbers.count()) + 1) * words;
  Scratch<uint64_t, kStackWords> masks(maskWords);
  Scratch<uint64_t, 3 * (kStackUnits / kWordBits)> state(3 * words);
  if (masks.get() == nullptr || state.get() == nullptr) return false;
  std::memset(masks.get(), 0, maskWords * sizeof(uint64_t));
  for (int32_t i = 0; i < pattern.length; ++i) {
    const size_t row = numbers.Find(pattern.data[i]);
    const auto place = static_cast<size_t>(i);
    masks.get()[row * words + place / kWordBits] |= uint64_t{1} << (place % kWordBits);
  }
  switch (words) {
    case 2: *distance = DistanceInWords<2>(numbers, masks.get(), pattern.length, text); return true;
    case 3: *distance = DistanceInWords<3>(numbers, masks.get(), pattern.length, text); return true;
    case 4: *distance = DistanceInWords<4>(numbers, masks.get(), pattern.length, text); return true;
    case 5: *distance = DistanceInWords<5>(numbers, masks.get(), pattern.length, text); return true;
    case 6: *distance = DistanceInWords<6>(numbers, masks.get(), pattern.length, text); return true;
    case 7: *distance = DistanceInWords<7>(numbers, masks.get(), pattern.length, text); return true;
    case 8: *distance = DistanceInWords<8>(numbers, masks.get(), pattern.length, text); return true;
    default: break;
  }
  uint64_t* __restrict vp = state.get();
  uint64_t* __restrict vn = vp + words;
  uint64_t* __restrict d0 = vn + words;
  for (size_t w = 0; w < words; ++w) {
    vp[w] = ~uint64_t{0};
    vn[w] = 0;
    d0[w] = 0;
  }

  const uint64_t last = uint64_t{1} << ((pattern.length - 1) % kWordBits);
  const uint64_t* pmBefore = masks.get();
  int64_t score = pattern.length;
  for (int32_t j = 0; j < text.length; ++j) {
    const uint64_t* __restrict pm = masks.get() + numbers.Find(text.data[j]) * words;
    const uint64_t* __restrict before = pmBefore;
    Carries carry;
    ColumnWord h{};
    size_t w = 0;
    // Four words a round, unrolled, with the rest after.
    for (; w + 4 <= words; w += 4) {
      StepWord(pm[w], before[w], vp[w], vn[w], d0[w], carry);
      StepWord(pm[w + 1], before[w + 1], vp[w + 1], vn[w + 1], d0[w + 1], carry);
      StepWord(pm[w + 2], before[w + 2], vp[w + 2], vn[w + 2], d0[w + 2], carry);
      h = StepWord(pm[w + 3], before[w + 3], vp[w + 3], vn[w + 3], d0[w + 3], carry);
    }
    for (; w < words; ++w) h = StepWord(pm[w], before[w], vp[w], vn[w], d0[w], carry);
    score += (h.hp & last) != 0;
    score -= (h.hn & last) != 0;
    pmBefore = pm;
  }
  *distance = score;
  return true;
}

// The restricted edit distance of a pattern no longer than the text, neither
// empty; false when memory is short.
template <typename Unit>
bool Distance(UnitsOf<Unit> pattern, UnitsOf<Unit> text, int64_t* distance) {
  if (pattern.length > kWordBits) return DistanceByBlocks(pattern, text, distance);
  // A table pays for its setup over a long text; over a short one the vector
  // kernels' comparisons win.
  if constexpr (sizeof(Unit) == 1) {
    if (text.length <= zrv::kShortSimilarityText) {
      *distance = zrv::ChosenSimilarityKernels().distance_bytes_short_text(pattern, text);
      return true;
    }
  }
  *distance = DistanceWithinWord(pattern, text, WordMasks(pattern.data, pattern.length, text.data, text.length));
  return true;
}

// The edit distance of two unit sequences, divided by the shorter length as
// levenshteinDistanceZRV gives it (1.0 with the exception raised when memory is short).
template <typename Unit>
double NormalisedDistance(UnitsOf<Unit> a, UnitsOf<Unit> b) {
  if (a.length == 0 || b.length == 0) return 1.0;
  // The bound of the full table holds even though no table is allocated: callers
  // see the same exception for the same strings.
  if (!EditMatrixFits(a.length, b.length)) {
    RaiseOutOfMemory();
    return 1.0;
  }

  // The distance is symmetric; the shorter string is the pattern, so the vectors
  // are as short as they can be. Cutting the common ends off both keeps it the
  // shorter one.
  const bool aShorter = a.length <= b.length;
  UnitsOf<Unit> pattern = aShorter ? a : b;
  UnitsOf<Unit> text = aShorter ? b : a;
  const int32_t shorter = pattern.length;
  const int32_t prefix = CommonPrefix(pattern.data, text.data, pattern.length);
  pattern = {pattern.data + prefix, pattern.length - prefix};
  text = {text.data + prefix, text.length - prefix};
  const int32_t suffix = CommonSuffix(pattern.data + pattern.length, text.data + text.length, pattern.length);
  pattern.length -= suffix;
  text.length -= suffix;

  int64_t distance = text.length;  // all the text's units inserted, when nothing of the pattern is left
  if (pattern.length > 0 && !Distance(pattern, text, &distance)) {
    RaiseOutOfMemory();
    return 1.0;
  }
  if (distance == 0) return 0.0;  // s / 0 is +inf, and 1.0 / inf is 0.0
  return 1.0 / (static_cast<double>(shorter) / static_cast<double>(distance));
}

// The longest text read from its stored bytes: the view's 32-bit block must fit in
// a signed 32-bit size, or its form is empty, so a longer text is left to the view
// and reads the same either way.
constexpr int64_t kLongestReadInPlace = (INT32_MAX - 16) / 4;

// Whether a tag reads every byte below 0x80 as the unit of its own value.
bool ReadsAsciiAsItself(uint32_t encoding) {
  return encoding == EncodingASCII || encoding == EncodingUTF8 || encoding == EncodingWindowsLatin1 ||
         encoding == EncodingNone;
}

// The stored bytes of a non-empty string that are its units as they are: every
// byte below 0x80, under a tag that reads such bytes as themselves (which is what
// ArgumentUnits would decode them to, one unit a byte, no mark to drop). Nil data
// for any other string.
ByteUnits SevenBitUnits(REALstringStruct* s) {
  const StoredBytes bytes = ReadStoredBytes(s);
  if (bytes.length == 0 || bytes.length > kLongestReadInPlace || !ReadsAsciiAsItself(REALGetStringEncoding(s))) {
    return {nullptr, 0};
  }
  // Every byte is read by one of a few loads that may overlap (the last word ends
  // at the text's end), so that a name of any length takes no loop over its tail.
  const unsigned char* in = bytes.data;
  const auto n = static_cast<size_t>(bytes.length);
  uint64_t high = 0;
  if (n >= 8) {
    for (size_t k = 0; k + 8 < n; k += 8) high |= Load<uint64_t>(in + k);
    high |= Load<uint64_t>(in + n - 8);
  } else if (n >= 4) {
    high = Load<uint32_t>(in) | Load<uint32_t>(in + n - 4);
  } else {
    high = in[0] | in[n / 2] | in[n - 1];
  }
  if ((high & 0x8080808080808080u) != 0) return {nullptr, 0};
  return {bytes.data, bytes.length};
}

}  // namespace

ArgumentUnits::ArgumentUnits(REALstringStruct* s) {
  const StoredBytes bytes = ReadStoredBytes(s);
  if (bytes.length == 0) return;  // nil and empty strings have no units, whatever their tag
  const uint32_t encoding = REALGetStringEncoding(s);
  if (ReadsAsciiAsItself(encoding) && Decode(bytes, encoding == EncodingUTF8)) return;
  view_.emplace(s);
  length_ = view_->LengthWChar();
  data_ = view_->GetWChar();
}

bool ArgumentUnits::Decode(StoredBytes bytes, bool utf8) {
  if (bytes.length > kLongestReadInPlace) return false;
  uint32_t* out = local_;
  if (bytes.length > kLocalUnits) {
    heap_.emplace(static_cast<size_t>(bytes.length));
    if (!*heap_) return false;
    out = heap_->get();
  }
  const unsigned char* in = bytes.data;
  const unsigned char* const end = in + bytes.length;
  int32_t n = 0;
  while (in < end) {
    // Eight 7-bit bytes at a time, the usual content of a name or a word: each is
    // its own unit under every tag read here. The word's bytes are taken in memory
    // order, which its shifts give on a little-endian machine.
    while (std::endian::native == std::endian::little && end - in >= 8) {
      uint64_t word = 0;
      std::memcpy(&word, in, sizeof word);
      if ((word & 0x8080808080808080u) != 0) break;
      for (int k = 0; k < 8; ++k) out[n + k] = static_cast<uint32_t>(word >> (8 * k)) & 0xFFu;
      n += 8;
      in += 8;
    }
    if (in == end) break;
    const uint32_t lead = *in;
    if (lead < 0x80) {
      out[n++] = lead;
      ++in;
      continue;
    }
    if (!utf8) return false;
    uint32_t cp = 0;
    const size_t length = zrv::lowlevel::ReadUtf8Sequence(in, static_cast<size_t>(end - in), cp);
    if (length == 0) return false;
    in += length;
    if (cp >= 0x10000) {
      out[n++] = 0xD800 + ((cp - 0x10000) >> 10);
      out[n++] = 0xDC00 + ((cp - 0x10000) & 0x3FF);
    } else {
      out[n++] = cp;
    }
  }
  int32_t first = 0;
  if (first < n && out[first] == 0xFEFF) ++first;
  if (first < n && out[first] == 0xFFFE) ++first;
  data_ = out + first;
  length_ = n - first;
  return true;
}

bool EditMatrixFits(int32_t la, int32_t lb) {
  // (la + 1)·(lb + 1) stays below 2^63; four bytes a cell must stay within 2^31 - 1.
  const int64_t cells = (int64_t{la} + 1) * (int64_t{lb} + 1);
  return cells <= INT32_MAX / 4;
}

double proximityToString(REALstringStruct* a, REALstringStruct* b) {
  double similarity = 0.0;
  bool ok = false;
  // 7-bit text is measured on its stored bytes, as the edit distance does below.
  const ByteUnits bytesA = SevenBitUnits(a);
  const ByteUnits bytesB = bytesA.data != nullptr ? SevenBitUnits(b) : ByteUnits{nullptr, 0};
  if (bytesB.data != nullptr) {
    ok = JaroWinkler(bytesA, bytesB, &similarity);
  } else {
    const ArgumentUnits argumentA(a);
    const ArgumentUnits argumentB(b);
    ok = JaroWinkler(Units{argumentA.data(), argumentA.length()}, Units{argumentB.data(), argumentB.length()},
                     &similarity);
  }
  if (!ok) {
    RaiseOutOfMemory();
    return 1.0;
  }
  return similarity;
}

double jaroWinklerDistanceZRV(REALstringStruct* a, REALstringStruct* b) {
  return 1.0 - proximityToString(a, b);
}

double levenshteinDistanceZRV(REALstringStruct* a, REALstringStruct* b) {
  // Names and words are mostly 7-bit text: measured on their stored bytes, with no
  // copy into 32-bit units, which for a short pair costs a good part of the call.
  const ByteUnits bytesA = SevenBitUnits(a);
  const ByteUnits bytesB = bytesA.data != nullptr ? SevenBitUnits(b) : ByteUnits{nullptr, 0};
  if (bytesB.data != nullptr) return NormalisedDistance(bytesA, bytesB);
  const ArgumentUnits argumentA(a);
  const ArgumentUnits argumentB(b);
  return NormalisedDistance(Units{argumentA.data(), argumentA.length()}, Units{argumentB.data(), argumentB.length()});
}
