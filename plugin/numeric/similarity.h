// How far apart two strings are: a Jaro–Winkler distance and an edit distance.
//
// Both measures compare the strings as sequences of the 32-bit units that a text
// view gives (one unit per UTF-16 unit: a character outside the Basic Multilingual
// Plane is its two surrogates), so two strings with the same text compare equal
// whatever encodings they carry. Units are compared for equality only: no case
// folding, no normalisation. A nil string has no units.
//
// Jaro–Winkler: each unit of `a`, in order, takes the lowest-placed free equal unit
// of `b` within max(la, lb) / 2 - 1 places of its own (none while the longer string
// has at most 3 units, so only equal places match); the matched units in order
// give the mismatch count; a Jaro score above 0.7 earns a boost of 0.1 per equal
// leading unit, for at most 4 of them.
//
// Edit distance: the restricted Damerau–Levenshtein distance (insertions,
// deletions, substitutions and swaps of two adjacent units, no unit edited after a
// swap) divided by the length of the shorter string.
//
// Both raise "OutOfMemoryException" ("Failed to allocate memory for temporary
// buffer.") when a working buffer cannot be had, and then still return a value. No
// state is kept between calls.
#ifndef ZRV_PLUGIN_NUMERIC_SIMILARITY_H_
#define ZRV_PLUGIN_NUMERIC_SIMILARITY_H_

#include <cstdint>
#include <optional>

#include "frame/host_interface.h"
#include "frame/memory_blocks.h"
#include "hoststring/text_views.h"
#include "rb_plugin_interface.h"

// proximityToString(a, b)
// The Jaro–Winkler similarity of `a` and `b`: 1.0 for equal unit sequences (two
// nil or empty strings included), 0.0 when one is empty or no unit matches. When
// memory is short it raises "OutOfMemoryException" and gives 1.0.
// Example: MARTHA and MARHTA give 0.9611111111111111.
double proximityToString(REALstringStruct* a, REALstringStruct* b);

// jaroWinklerDistanceZRV(a, b)
// "JaroWinklerDistanceZRV(a as string, b as string) as double":
// 1.0 - proximityToString(a, b). So 0.0 for equal strings and, alongside a raised
// "OutOfMemoryException", 0.0 as well.
// Example: DWAYNE and DUANE give 0.15999999999999992.
double jaroWinklerDistanceZRV(REALstringStruct* a, REALstringStruct* b);

// levenshteinDistanceZRV(a, b)
// "LevenshteinDistanceZRV(a as string, b as string) as double": the restricted
// edit distance d over s = min(la, lb), computed as 1.0 / (s / d), which may differ
// from d / s in the last bit (s 1, d 49 gives 49.00000000000001). 0.0 for equal
// strings; 1.0 when either string is nil or empty (two empty strings included).
// Above 1.0 whenever d exceeds the shorter length. When (la + 1)·(lb + 1) cells of
// 4 bytes would pass 2^31 - 1 bytes, or memory is short, it raises
// "OutOfMemoryException" and returns 1.0, whatever the strings hold.
// Example: abcd and abdc give 0.25 (one swap); ca and abc give 1.5.
double levenshteinDistanceZRV(REALstringStruct* a, REALstringStruct* b);

// ArgumentUnits(s)
// The units both measures compare for one argument, the same as the text view's
// `GetWChar` gives. Most strings compared in practice are short ASCII or UTF-8
// text, for which the host's conversion to UTF-16 costs more than the measure
// itself; so text that can be read here exactly as the view would read it is
// decoded from the stored bytes:
// - 7-bit bytes under a tag whose lower half is ASCII (ASCII, UTF-8, Windows
//   Latin 1, and raw bytes, which the view reads as Mac OS Roman): a unit a byte;
// - well-formed UTF-8 under the UTF-8 tag: its UTF-16 units, with a leading 0xFEFF
//   and then a leading 0xFFFE dropped, as the view drops them.
// Every other string (other tags, malformed UTF-8, whose replacement characters
// are the host's affair) is read through a text view. Mac OS Roman itself is left
// to the view, since 0 is also what a host without the encoding query answers.
// The view also reads text beyond the size of its own 32-bit block, and text whose
// units neither fit the local buffer nor get a heap block. Units stay valid for
// the life of the object.
class ArgumentUnits {
 public:
  explicit ArgumentUnits(REALstringStruct* s);
  ArgumentUnits(const ArgumentUnits&) = delete;
  ArgumentUnits& operator=(const ArgumentUnits&) = delete;

  const uint32_t* data() const { return data_; }
  int32_t length() const { return length_; }

 private:
  static constexpr int32_t kLocalUnits = 512;

  // Fills the units from `bytes`; false when the view must read them instead.
  bool Decode(StoredBytes bytes, bool utf8);

  const uint32_t* data_ = nullptr;
  int32_t length_ = 0;
  uint32_t local_[kLocalUnits];
  std::optional<ZeroedBuffer<uint32_t>> heap_;
  std::optional<rbText> view_;
};

// Whether a distance table of (la + 1)·(lb + 1) 4-byte cells stays within
// 2^31 - 1 bytes: the largest pair of lengths the edit distance accepts. For
// 0 <= la, lb <= INT32_MAX.
bool EditMatrixFits(int32_t la, int32_t lb);

#endif  // ZRV_PLUGIN_NUMERIC_SIMILARITY_H_
