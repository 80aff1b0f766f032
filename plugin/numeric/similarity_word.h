// The bit-parallel cores of the similarity measures for a pattern of one word
// (at most 64 units): Jaro matching and the restricted edit distance, each over a
// table of masks that gives the places of every unit value in the pattern. The
// measures (numeric/similarity.cpp) and their vector kernels
// (numeric/similarity_kernels.h), which build the masks another way, share them.
#ifndef ZRV_PLUGIN_NUMERIC_SIMILARITY_WORD_H_
#define ZRV_PLUGIN_NUMERIC_SIMILARITY_WORD_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zrv::similarity_word {

inline constexpr int kWordBits = 64;

template <typename Unit>
struct UnitsOf {
  const Unit* data;
  int32_t length;
};
// Units as the text views give them; both measures also read 7-bit stored bytes as
// units of one byte each.
using Units = UnitsOf<uint32_t>;
using ByteUnits = UnitsOf<unsigned char>;

// The `T` stored at `p`, which need not be aligned.
template <typename T>
T Load(const void* p) {
  T value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

// For a pattern of at most 64 units: the mask of the places at which each unit
// value occurs, for lookups of the units of one text. Values below 256 are looked
// up directly; the others, at most 64 of them, in a small open-addressed table that
// is only cleared when one occurs. Clearing the whole direct table costs more than
// a short measure, so only the entries that the pattern and the text touch are
// cleared; a lookup of any other unit is not allowed.
class WordMasks {
 public:
  template <typename Unit>
  WordMasks(const Unit* pattern, int32_t length, const Unit* text, int32_t textLength) {
    for (int32_t j = 0; j < textLength; ++j) {
      if (text[j] < kDirect) direct_[text[j]] = 0;
    }
    for (int32_t i = 0; i < length; ++i) {
      if (pattern[i] < kDirect) direct_[pattern[i]] = 0;
    }
    for (int32_t i = 0; i < length; ++i) {
      const uint64_t bit = uint64_t{1} << i;
      const uint32_t unit = pattern[i];
      if (unit < kDirect) {
        direct_[unit] |= bit;
      } else {
        if (!hasOthers_) {
          std::memset(others_, 0, sizeof others_);
          hasOthers_ = true;
        }
        SlotFor(unit).mask |= bit;
      }
    }
  }

  uint64_t Get(uint32_t unit) const {
    if (unit < kDirect) return direct_[unit];
    if (!hasOthers_) return 0;
    for (uint32_t i = Hash(unit);; i = (i + 1) & (kSlots - 1)) {
      if (others_[i].mask == 0) return 0;
      if (others_[i].key == unit) return others_[i].mask;
    }
  }

 private:
  static constexpr uint32_t kDirect = 256;
  // Twice the most values a pattern can hold, so a probe always meets an empty slot.
  static constexpr uint32_t kSlots = 128;

  struct Slot {
    uint32_t key;
    uint64_t mask;  // 0 marks an empty slot: a stored value occurs at least once
  };

  static uint32_t Hash(uint32_t unit) { return (unit * 0x9E3779B1u) >> 25; }

  Slot& SlotFor(uint32_t unit) {
    for (uint32_t i = Hash(unit);; i = (i + 1) & (kSlots - 1)) {
      if (others_[i].mask == 0) {
        others_[i].key = unit;
        return others_[i];
      }
      if (others_[i].key == unit) return others_[i];
    }
  }

  uint64_t direct_[kDirect];  // only the entries of units in the pattern or text are set
  bool hasOthers_ = false;
  Slot others_[kSlots];
};

// The outcome of the Jaro matching: m matched units, t places at which the
// matched units of `a` and of `b`, each in order, differ.
struct Matching {
  int32_t matches = 0;
  int32_t mismatches = 0;
};

// Matching for a `b` of 1 to 64 units, whose places of each value `masks` gives:
// the free places of a value are the bits of its mask that no earlier unit has
// taken.
template <typename Unit, typename Masks>
Matching MatchWithinWord(UnitsOf<Unit> a, UnitsOf<Unit> b, int64_t window, const Masks& masks) {
  // Whether a unit finds a free place is as good as random, so neither this loop
  // nor the count below branches on it.
  uint64_t taken = 0;
  Unit matchedA[kWordBits + 1];
  int32_t m = 0;
  // The window of unit i as a mask, moved along with i: its top gains a place until
  // it reaches the end of `b`, its bottom loses one once i passes the window's width.
  const uint64_t places = (uint64_t{2} << (b.length - 1)) - 1;
  uint64_t upTo = ((uint64_t{2} << (window < b.length - 1 ? window : b.length - 1)) - 1);
  uint64_t from = ~uint64_t{0};
  const int64_t end = b.length + window < a.length ? b.length + window : a.length;  // later windows are empty
  for (int32_t i = 0; i < end; ++i) {
    if (i > window) from <<= 1;
    const uint64_t inWindow = upTo & from;
    upTo = ((upTo << 1) | 1) & places;
    const uint64_t free = masks.Get(a.data[i]) & ~taken & inWindow;
    taken |= free & (~free + 1);
    matchedA[m] = a.data[i];
    m += free != 0;
  }
  Matching out;
  out.matches = m;
  int32_t q = 0;
  for (uint64_t rest = taken; rest != 0; rest &= rest - 1) {
    out.mismatches += b.data[std::countr_zero(rest)] != matchedA[q++];
  }
  return out;
}

// Hyyrö's column step for one word of the pattern. `pm` and `pmBefore` are the
// masks of this column's and the previous column's text unit; `vp`, `vn` hold the
// vertical deltas (+1, -1) and `d0` the zero diagonal deltas of the previous column.
// The carries link the words of one column, lowest word first: the addition's
// carry, the horizontal deltas shifted up, and the swap term shifted up.
struct Carries {
  uint64_t sum = 0;
  uint64_t hp = 1;  // the top row rises by one in each column
  uint64_t hn = 0;
  uint64_t swap = 0;
};

struct ColumnWord {
  uint64_t hp;
  uint64_t hn;
};

inline ColumnWord StepWord(uint64_t pm, uint64_t pmBefore, uint64_t& vp, uint64_t& vn, uint64_t& d0,
                           Carries& carry) {
  // A swap reaches this place when the unit above matched this column and this
  // unit matched the previous one, and the diagonal above-left was not free.
  const uint64_t swapSource = ~d0 & pm;
  const uint64_t swap = ((swapSource << 1) | carry.swap) & pmBefore;
  carry.swap = swapSource >> 63;

  const uint64_t x = pm & vp;
  const uint64_t partial = x + vp;
  const uint64_t sum = partial + carry.sum;
  carry.sum = static_cast<uint64_t>(partial < x) | static_cast<uint64_t>(sum < partial);

  const uint64_t diagonal = ((sum ^ vp) | pm | vn) | swap;
  const uint64_t hp = vn | ~(diagonal | vp);
  const uint64_t hn = diagonal & vp;
  const uint64_t hpUp = (hp << 1) | carry.hp;
  const uint64_t hnUp = (hn << 1) | carry.hn;
  carry.hp = hp >> 63;
  carry.hn = hn >> 63;
  vp = hnUp | ~(diagonal | hpUp);
  vn = hpUp & diagonal;
  d0 = diagonal;
  return {hp, hn};
}

// The restricted edit distance of a pattern of 1 to 64 units, whose places of each
// value `masks` gives, and any text.
template <typename Unit, typename Masks>
int64_t DistanceWithinWord(UnitsOf<Unit> pattern, UnitsOf<Unit> text, const Masks& masks) {
  const uint64_t last = uint64_t{1} << (pattern.length - 1);
  uint64_t vp = ~uint64_t{0};
  uint64_t vn = 0;
  uint64_t d0 = 0;
  uint64_t pmBefore = 0;
  int64_t distance = pattern.length;
  for (int32_t j = 0; j < text.length; ++j) {
    const uint64_t pm = masks.Get(text.data[j]);
    Carries carry;
    const ColumnWord h = StepWord(pm, pmBefore, vp, vn, d0, carry);
    distance += (h.hp & last) != 0;
    distance -= (h.hn & last) != 0;
    pmBefore = pm;
  }
  return distance;
}

}  // namespace zrv::similarity_word

#endif  // ZRV_PLUGIN_NUMERIC_SIMILARITY_WORD_H_
