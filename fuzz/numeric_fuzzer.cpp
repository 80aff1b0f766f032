// Drives the number texts and the two similarity measures through the host
// boundary with a sequence of calls cut from the input: doubles at the formatters'
// edges (zeros of both signs, nan, infinities, subnormals, values at the digit cut)
// or any bit pattern, digit counts at the integer edges, and strings tagged with
// every encoding, whose 32-bit units the text views take from the host's UTF-16
// form. Every result is held bit for bit to the plain models.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "number_format_reference.h"
#include "similarity_measures_reference.h"
#include "similarity_reference.h"

namespace {

using zrv::fuzz::Arg;
using zrv::fuzz::CallDouble;
using zrv::fuzz::CallInteger;
using zrv::fuzz::CallString;
using zrv::fuzz::Cutter;
using zrv::fuzz::ExpectSame;
using zrv::fuzz::ExpectSameDouble;
using zrv::fuzz::Fail;
namespace reference = zrv::reference;

// The edit distance fills a matrix of the product of the lengths; longer strings
// add no path, only time.
constexpr size_t kMaxString = 1024;
// Every double's exact value has at most 767 significant digits, so a precision
// beyond this many changes nothing in the first 498 characters; the model's
// formatter is kept to it, as the standard one would take very long over 2^31.
constexpr int32_t kModelDigits = 1000;

// The 32-bit units a text view gives: the UTF-16 form, a leading 0xFEFF and then a
// leading 0xFFFE dropped, each unit widened on its own.
reference::UnitString UnitsOf(const Arg& s) {
  std::u16string_view units;
  const std::u16string all = zrv::fuzz::Units16(zrv::fuzz::ViewForm(s, EncodingUTF16));
  units = all;
  if (!units.empty() && units[0] == 0xFEFF) units.remove_prefix(1);
  if (!units.empty() && units[0] == 0xFFFE) units.remove_prefix(1);
  return reference::UnitString(units.begin(), units.end());
}

void Str(Cutter& c) {
  const double d = c.Double();
  ExpectSame("StrZRV", CallString("StrZRV", {d}, EncodingASCII), reference::Str(d));
}

void Scientific(Cutter& c) {
  const double d = c.Double();
  const int32_t digits = c.Integer();
  const std::optional<std::string> got = CallString("ScientificStrZRV", {d, digits}, EncodingASCII);
  if (got.has_value() && got->size() > 498) Fail("ScientificStrZRV gave more than 498 characters");
  ExpectSame("ScientificStrZRV", got, reference::Scientific(d, std::min(digits, kModelDigits)));
}

void Similarity(Cutter& c, bool jaro) {
  const Arg a = c.String(), b = c.String();
  const reference::UnitString ua = UnitsOf(a), ub = UnitsOf(b);
  if (jaro) {
    ExpectSameDouble("JaroWinklerDistanceZRV", CallDouble("JaroWinklerDistanceZRV", {a.value(), b.value()}),
                     reference::JaroWinklerDistance(ua, ub));
  } else {
    ExpectSameDouble("LevenshteinDistanceZRV", CallDouble("LevenshteinDistanceZRV", {a.value(), b.value()}),
                     reference::NormalisedEditDistance(ua, ub));
  }
}

// The code points the configurable measures compare: the view's units with each
// surrogate pair joined.
reference::UnitString CodePointsOf(const Arg& s) {
  const reference::UnitString units = UnitsOf(s);
  reference::UnitString out;
  for (size_t i = 0; i < units.size(); ++i) {
    if (i + 1 < units.size() && units[i] >= 0xD800 && units[i] <= 0xDBFF && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      out.push_back(0x10000 + ((units[i] - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else {
      out.push_back(units[i]);
    }
  }
  return out;
}

// Rows 58 to 60 against their plain models; the edit distances only for pairs the
// full matrix of the model can afford.
void ConfigurableSimilarity(Cutter& c) {
  const Arg a = c.String(), b = c.String();
  const double weight = c.Double();
  const bool swaps = (c.Byte() & 1) != 0;
  const reference::UnitString pa = CodePointsOf(a), pb = CodePointsOf(b);
  double used = weight;
  if (used != used) used = 0.1;
  used = std::clamp(used, 0.0, 0.25);
  ExpectSameDouble("JaroWinklerSimilarityZRV", CallDouble("JaroWinklerSimilarityZRV", {a.value(), b.value(), weight}),
                   reference::JaroWinklerWithWeight(pa, pb, used));
  if (pa.size() * pb.size() > (size_t{1} << 22)) return;
  const int want = swaps ? reference::EditDistance(pa, pb) : reference::Levenshtein(pa, pb);
  if (CallInteger("EditDistanceZRV", {a.value(), b.value(), swaps}) != want) Fail("EditDistanceZRV differs");
  const size_t longer = std::max(pa.size(), pb.size());
  ExpectSameDouble("NormalizedEditDistanceZRV", CallDouble("NormalizedEditDistanceZRV", {a.value(), b.value(), swaps}),
                   longer == 0 ? 0.0 : want / static_cast<double>(longer));
}

void RunOne(Cutter& c) {
  switch (zrv::fuzz::NextCall(c, 5)) {
    case 0: Str(c); break;
    case 1: Scientific(c); break;
    case 2: Similarity(c, true); break;
    case 3: Similarity(c, false); break;
    default: ConfigurableSimilarity(c); break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zrv::fuzz::RunCalls(data, size, kMaxString, RunOne);
  return 0;
}
