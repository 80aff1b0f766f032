// The two similarity measures held against the plain models in tests/reference,
// bit for bit, on random strings from a seed: small alphabets so that matches,
// swaps and shared prefixes are common; lengths across the Jaro window's steps and
// past the measures' word-wide paths; and every host encoding the text can be
// written in, since both measures compare text, not stored bytes. The units are
// those the text views give: UTF-16 units, a character above the Basic
// Multilingual Plane as its two surrogates.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "plugin_fixture.h"
#include "similarity_reference.h"
#include "test_seed.h"
#include "utf8.h"

namespace zrv::testing {
namespace {

using reference::UnitString;

struct Alphabet {
  std::vector<char32_t> characters;
  std::vector<uint32_t> encodings;  // host encodings that can hold every character
};

std::string Utf8(const std::vector<char32_t>& text) {
  std::string out;
  for (char32_t c : text) reference::AppendUtf8(out, c);
  return out;
}

UnitString Units(const std::vector<char32_t>& text) {
  UnitString units;
  for (char32_t c : text) {
    if (c >= 0x10000) {
      units.push_back(0xD800 + ((c - 0x10000) >> 10));
      units.push_back(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      units.push_back(c);
    }
  }
  return units;
}

::testing::AssertionResult SameDouble(double got, double want) {
  if (std::bit_cast<uint64_t>(got) == std::bit_cast<uint64_t>(want)) return ::testing::AssertionSuccess();
  char text[96];
  std::snprintf(text, sizeof text, "got %.17g, want %.17g", got, want);
  return ::testing::AssertionFailure() << text;
}

using SimilarityReferenceTest = PluginTest;

TEST_F(SimilarityReferenceTest, BothMeasuresMatchThePlainModels) {
  const ScopedTestSeed seed(20261231);
  std::mt19937_64 rng(seed.seed());
  const std::vector<uint32_t> all = {EncodingUTF8, EncodingUTF16, EncodingUTF32};
  const std::vector<uint32_t> latin = {EncodingUTF8, EncodingUTF16, EncodingUTF32, EncodingWindowsLatin1,
                                       EncodingMacRoman};
  const std::vector<uint32_t> ascii = {EncodingUTF8, EncodingUTF16, EncodingUTF32, EncodingWindowsLatin1,
                                       EncodingMacRoman, EncodingASCII};
  const std::vector<Alphabet> alphabets = {
      {{'a', 'b'}, ascii},
      {{'a', 'b', 'c', 'd', 'e'}, ascii},
      {{'a', 'b', 0xE9, 0xFC, 0xDF}, latin},
      {{'x', 0x1F600, 0x1F601, 0x1D11E}, all},  // surrogates shared between characters
      {{0x3B1, 0x3B2, 0x3B3, 0x4E00, 0x4E01, 'z'}, all},
  };
  std::uniform_int_distribution<int> short_or_long(0, 3);
  std::uniform_int_distribution<int> edits(0, 8);
  int failures = 0;
  for (const Alphabet& alphabet : alphabets) {
    std::uniform_int_distribution<size_t> pick(0, alphabet.characters.size() - 1);
    std::uniform_int_distribution<size_t> encoding(0, alphabet.encodings.size() - 1);
    for (int n = 0; n < 400 && failures < 10; ++n) {
      const size_t longest = short_or_long(rng) == 0 ? 300 : 12;
      std::vector<char32_t> a(std::uniform_int_distribution<size_t>(0, longest)(rng));
      for (char32_t& c : a) c = alphabet.characters[pick(rng)];
      // Half the pairs are near copies, so that the Winkler boost and the swaps
      // of the edit distance come into play; the others are independent.
      std::vector<char32_t> b = a;
      if (n % 2 == 0) {
        b.resize(std::uniform_int_distribution<size_t>(0, longest)(rng));
        for (char32_t& c : b) c = alphabet.characters[pick(rng)];
      } else {
        for (int e = edits(rng); e > 0 && !b.empty(); --e) {
          const size_t at = std::uniform_int_distribution<size_t>(0, b.size() - 1)(rng);
          if (e % 3 == 0 && at + 1 < b.size()) std::swap(b[at], b[at + 1]);
          if (e % 3 == 1) b.erase(b.begin() + static_cast<std::ptrdiff_t>(at));
          if (e % 3 == 2) b[at] = alphabet.characters[pick(rng)];
        }
      }
      const uint32_t ea = alphabet.encodings[encoding(rng)];
      const uint32_t eb = alphabet.encodings[encoding(rng)];
      const host::Value va = Encoded(Utf8(a), ea);
      const host::Value vb = Encoded(Utf8(b), eb);
      const UnitString ua = Units(a);
      const UnitString ub = Units(b);
      const auto jw = SameDouble(CallDouble("JaroWinklerDistanceZRV", {va, vb}),
                                 reference::JaroWinklerDistance(ua, ub));
      const auto edit = SameDouble(CallDouble("LevenshteinDistanceZRV", {va, vb}),
                                   reference::NormalisedEditDistance(ua, ub));
      EXPECT_TRUE(jw) << "Jaro-Winkler of " << Utf8(a) << " (" << host::EncodingName(ea) << ") and "
                      << Utf8(b) << " (" << host::EncodingName(eb) << ")";
      EXPECT_TRUE(edit) << "edit distance of " << Utf8(a) << " (" << host::EncodingName(ea) << ") and "
                        << Utf8(b) << " (" << host::EncodingName(eb) << ")";
      if (!jw || !edit) ++failures;
    }
  }
}

// Every length from 0 to 600, and many more pairs about the lengths at which the
// measures change their working form (one machine word of 64 units, the 32 bytes
// compared in vector registers, the 512 units kept on the stack): near copies whose
// edits leave common ends of every size, and pairs of neighbouring lengths. 7-bit
// text (with NUL and DEL) is measured on its bytes, the rest on its UTF-16 units.
TEST_F(SimilarityReferenceTest, EveryLengthAndAroundTheWordSizes) {
  const ScopedTestSeed seed(20261232);
  std::mt19937_64 rng(seed.seed());
  const std::vector<Alphabet> alphabets = {
      {{'a', 'b', 'c'}, {EncodingUTF8, EncodingASCII}},
      {{0, 'a', 'b', 0x7F, 'z', 'q', 'r', 's'}, {EncodingUTF8, EncodingWindowsLatin1}},
      {{'a', 'b', 0xE9, 0x1F600}, {EncodingUTF8, EncodingUTF16}},  // surrogates in the units
  };
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 600; ++n) lengths.push_back(n);
  for (const size_t edge : {size_t{16}, size_t{32}, size_t{64}, size_t{128}, size_t{512}}) {
    for (int repeat = 0; repeat < 6; ++repeat) {
      for (size_t n = edge - 2; n <= edge + 2; ++n) lengths.push_back(n);
    }
  }
  int failures = 0;
  for (size_t n : lengths) {
    if (failures >= 10) break;
    const Alphabet& alphabet = alphabets[n % alphabets.size()];
    std::uniform_int_distribution<size_t> pick(0, alphabet.characters.size() - 1);
    std::uniform_int_distribution<size_t> encoding(0, alphabet.encodings.size() - 1);
    std::vector<char32_t> a(n);
    for (char32_t& c : a) c = alphabet.characters[pick(rng)];
    for (int kind = 0; kind < 3; ++kind) {
      std::vector<char32_t> b = a;
      if (kind == 0 && !b.empty()) {
        // A few edits anywhere: the common ends are of any size, often most of the text.
        for (int e = std::uniform_int_distribution<int>(1, 3)(rng); e > 0 && !b.empty(); --e) {
          const size_t at = std::uniform_int_distribution<size_t>(0, b.size() - 1)(rng);
          switch (std::uniform_int_distribution<int>(0, 3)(rng)) {
            case 0: if (at + 1 < b.size()) std::swap(b[at], b[at + 1]); break;
            case 1: b.erase(b.begin() + static_cast<std::ptrdiff_t>(at)); break;
            case 2: b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), alphabet.characters[pick(rng)]); break;
            default: b[at] = alphabet.characters[pick(rng)]; break;
          }
        }
      } else if (kind == 1) {
        // A neighbouring length, independent text.
        b.resize(n + std::uniform_int_distribution<size_t>(0, 2)(rng));
        for (char32_t& c : b) c = alphabet.characters[pick(rng)];
      } else {
        // A shared start and an independent rest, so that the shared units and the
        // window of the full lengths both count.
        const size_t keep = std::uniform_int_distribution<size_t>(0, n)(rng);
        b.resize(keep);
        for (size_t k = std::uniform_int_distribution<size_t>(0, n)(rng); k > 0; --k) {
          b.push_back(alphabet.characters[pick(rng)]);
        }
      }
      const uint32_t ea = alphabet.encodings[encoding(rng)];
      const uint32_t eb = alphabet.encodings[encoding(rng)];
      const host::Value va = Encoded(Utf8(a), ea);
      const host::Value vb = Encoded(Utf8(b), eb);
      const UnitString ua = Units(a);
      const UnitString ub = Units(b);
      for (const bool swapped : {false, true}) {
        const host::Value& x = swapped ? vb : va;
        const host::Value& y = swapped ? va : vb;
        const auto jw = SameDouble(CallDouble("JaroWinklerDistanceZRV", {x, y}),
                                   swapped ? reference::JaroWinklerDistance(ub, ua)
                                           : reference::JaroWinklerDistance(ua, ub));
        const auto edit = SameDouble(CallDouble("LevenshteinDistanceZRV", {x, y}),
                                     reference::NormalisedEditDistance(ua, ub));
        EXPECT_TRUE(jw) << "Jaro-Winkler, lengths " << a.size() << " and " << b.size() << (swapped ? ", swapped" : "")
                        << ": " << Utf8(a) << " / " << Utf8(b);
        EXPECT_TRUE(edit) << "edit distance, lengths " << a.size() << " and " << b.size() << ": " << Utf8(a)
                          << " / " << Utf8(b);
        if (!jw || !edit) ++failures;
      }
    }
  }
}

}  // namespace
}  // namespace zrv::testing
