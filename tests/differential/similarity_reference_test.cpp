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

}  // namespace
}  // namespace zrv::testing
