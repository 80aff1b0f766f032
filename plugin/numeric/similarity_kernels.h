// The similarity measures' vector kernels: the bit-parallel cores of
// numeric/similarity_word.h for 7-bit byte strings, with the places of each byte
// found by comparing it with the whole pattern held in a few vector registers, no
// table to set up. Each has a portable form (the table of WordMasks) and vector
// forms (SSE2, NEON), which give the same numbers; the forms of this process's CPU
// level (common/cpu_level.h) are chosen once, into the table that
// ChosenSimilarityKernels() gives.
#ifndef ZRV_PLUGIN_NUMERIC_SIMILARITY_KERNELS_H_
#define ZRV_PLUGIN_NUMERIC_SIMILARITY_KERNELS_H_

#include <cstdint>

#include "numeric/similarity_word.h"

namespace zrv {

// The longest text `distance_bytes_short_text` takes: over a longer one a table
// pays for its setup.
inline constexpr int32_t kShortSimilarityText = 4 * similarity_word::kWordBits;

struct SimilarityKernels {
  // similarity_word::MatchWithinWord of `a` (any length) and a `b` of 1 to 64 bytes.
  similarity_word::Matching (*match_bytes_within_word)(similarity_word::ByteUnits a, similarity_word::ByteUnits b,
                                                       int64_t window);
  // similarity_word::DistanceWithinWord of a `pattern` of 1 to 64 bytes and a `text`
  // of at most kShortSimilarityText bytes.
  int64_t (*distance_bytes_short_text)(similarity_word::ByteUnits pattern, similarity_word::ByteUnits text);
};

// The kernels of this process's CPU level, chosen on the first call.
const SimilarityKernels& ChosenSimilarityKernels();

}  // namespace zrv

#endif  // ZRV_PLUGIN_NUMERIC_SIMILARITY_KERNELS_H_
