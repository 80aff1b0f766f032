// The Jaro–Winkler and edit distances called through the host, in pairs per second:
// 100,000 pairs of short names with typos, 100 pairs of 2,000-character texts that
// differ by scattered edits, and texts of 30 to 10,000 characters with a typo per 50
// characters, at the lengths where the measures change their working form.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bench_support.h"

namespace zrv::bench {
namespace {

constexpr uint32_t kSeed = 0x51a11a2;

using Pairs = std::vector<std::vector<host::Value>>;

// `text` with `edits` typos: a swap of neighbours, a lost, an extra or a wrong letter.
std::string WithTypos(std::mt19937& rng, std::string text, int edits) {
  static constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz";
  std::uniform_int_distribution<size_t> letter(0, kLetters.size() - 1);
  for (int e = 0; e < edits && text.size() > 1; ++e) {
    const size_t at = std::uniform_int_distribution<size_t>(0, text.size() - 2)(rng);
    switch (std::uniform_int_distribution<int>(0, 3)(rng)) {
      case 0: std::swap(text[at], text[at + 1]); break;
      case 1: text.erase(at, 1); break;
      case 2: text.insert(at, 1, kLetters[letter(rng)]); break;
      default: text[at] = kLetters[letter(rng)]; break;
    }
  }
  return text;
}

// Names of 5 to 20 letters built from syllables, each paired with a copy carrying
// zero to two typos: 100,000 pairs, or the first 1,000 of them.
Pairs MakeShortPairs(size_t count) {
  static constexpr std::string_view kSyllables[] = {
      "an", "ber", "chri", "da", "el", "fer", "gus", "ha", "in", "jo", "ka", "len", "mar",
      "ni", "ol", "pe", "qui", "ro", "sa", "tin", "u", "vi", "wal", "xa", "yu", "zel"};
  std::mt19937 rng(kSeed);
  std::uniform_int_distribution<size_t> syllable(0, std::size(kSyllables) - 1);
  std::uniform_int_distribution<size_t> length(5, 20);
  std::uniform_int_distribution<int> typos(0, 2);
  Pairs out;
  out.reserve(count);
  while (out.size() < count) {
    const size_t want = length(rng);
    std::string name;
    while (name.size() < want) name += kSyllables[syllable(rng)];
    name.resize(want);
    name[0] = static_cast<char>(name[0] - 'a' + 'A');
    out.push_back({host::MakeString(name, EncodingUTF8),
                   host::MakeString(WithTypos(rng, name, typos(rng)), EncodingUTF8)});
  }
  return out;
}

// Pairs supplied as one file: each string followed by a zero byte, a pair's two
// strings one after the other; at most `count` of them.
Pairs SuppliedPairs(const std::string& bytes, size_t count) {
  Pairs out;
  std::vector<host::Value> pair;
  size_t from = 0;
  while (out.size() < count && from < bytes.size()) {
    size_t end = bytes.find('\0', from);
    if (end == std::string::npos) end = bytes.size();
    pair.push_back(host::MakeString(std::string_view(bytes).substr(from, end - from), EncodingUTF8));
    if (pair.size() == 2) {
      out.push_back(std::move(pair));
      pair.clear();
    }
    from = end + 1;
  }
  return out;
}

const Pairs& ShortPairs() {
  static const Pairs pairs = [] {
    if (std::optional<std::string> supplied = SuppliedInput("names.bin")) return SuppliedPairs(*supplied, 100000);
    return MakeShortPairs(100000);
  }();
  return pairs;
}

// The same calls on a set small enough to stay in the caches, host records
// included: the difference to the full set is the cost of memory, reaching the
// strings' records and bytes.
const Pairs& FewShortPairs() {
  static const Pairs pairs = [] {
    if (std::optional<std::string> supplied = SuppliedInput("names.bin")) return SuppliedPairs(*supplied, 1000);
    return MakeShortPairs(1000);
  }();
  return pairs;
}

// Prose of 2,000 characters, each paired with a copy carrying about one typo per 50
// characters.
const Pairs& LongPairs() {
  static const Pairs pairs = [] {
    if (std::optional<std::string> supplied = SuppliedInput("long.bin")) return SuppliedPairs(*supplied, 100);
    std::mt19937 rng(kSeed);
    const std::string text = AsciiText(2000 * 100);
    Pairs out;
    for (size_t i = 0; i < 100; ++i) {
      const std::string a = text.substr(i * 2000, 2000);
      out.push_back({host::MakeString(a, EncodingUTF8),
                     host::MakeString(WithTypos(rng, a, 40), EncodingUTF8)});
    }
    return out;
  }();
  return pairs;
}

// Texts of `length` characters, each paired with a copy carrying a typo per 50
// characters (at least one): 200,000 / length pairs, 20 to 1,000 of them.
const Pairs& PairsOfLength(size_t length) {
  static std::map<size_t, Pairs> made;
  auto found = made.find(length);
  if (found != made.end()) return found->second;
  const size_t count = std::clamp<size_t>(200000 / length, 20, 1000);
  Pairs out;
  if (std::optional<std::string> supplied = SuppliedInput("length-" + std::to_string(length) + ".bin")) {
    out = SuppliedPairs(*supplied, count);
  } else {
    std::mt19937 rng(kSeed + static_cast<uint32_t>(length));
    const std::string text = AsciiText(length * count);
    const int edits = std::max<int>(1, static_cast<int>(length / 50));
    for (size_t i = 0; i < count; ++i) {
      const std::string a = text.substr(i * length, length);
      out.push_back({host::MakeString(a, EncodingUTF8), host::MakeString(WithTypos(rng, a, edits), EncodingUTF8)});
    }
  }
  return made.emplace(length, std::move(out)).first->second;
}

// The same pairs with every 'e' written as 'é' (two bytes of UTF-8), so that both
// measures take the path of 16-bit units that text beyond 7 bits takes.
const Pairs& AccentedPairsOfLength(size_t length) {
  static std::map<size_t, Pairs> made;
  auto found = made.find(length);
  if (found != made.end()) return found->second;
  Pairs out;
  for (const std::vector<host::Value>& pair : PairsOfLength(length)) {
    std::vector<host::Value> accented;
    for (const host::Value& value : pair) {
      std::string text;
      for (char c : std::get<host::StringRef>(value).bytes()) {
        text += c == 'e' ? std::string("\xc3\xa9") : std::string(1, c);
      }
      accented.push_back(host::MakeString(text, EncodingUTF8));
    }
    out.push_back(std::move(accented));
  }
  return made.emplace(length, std::move(out)).first->second;
}

// The lengths compared: around each change of working form (one machine word, two,
// eight) and beyond.
void Lengths(benchmark::internal::Benchmark* b) {
  for (int length : {30, 64, 70, 100, 128, 200, 500, 1000, 2000, 10000}) b->Arg(length);
}

// One call per iteration, going round the pairs; items are pairs.
void RunPairs(benchmark::State& state, std::string_view name, const Pairs& pairs) {
  const host::Plugin& plugin = SharedPlugin();
  const host::Method& method = plugin.Resolve(name, 2);
  size_t next = 0;
  for (auto _ : state) {
    host::CallResult result = plugin.Call(method, pairs[next]);
    benchmark::DoNotOptimize(result);
    if (++next == pairs.size()) next = 0;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_JaroWinkler_ShortNames(benchmark::State& state) {
  RunPairs(state, "JaroWinklerDistanceZRV", ShortPairs());
}
BENCHMARK(BM_JaroWinkler_ShortNames);

void BM_JaroWinkler_ShortNamesInCache(benchmark::State& state) {
  RunPairs(state, "JaroWinklerDistanceZRV", FewShortPairs());
}
BENCHMARK(BM_JaroWinkler_ShortNamesInCache);

void BM_JaroWinkler_LongTexts(benchmark::State& state) {
  RunPairs(state, "JaroWinklerDistanceZRV", LongPairs());
}
BENCHMARK(BM_JaroWinkler_LongTexts)->Unit(benchmark::kMicrosecond);

void BM_EditDistance_ShortNames(benchmark::State& state) {
  RunPairs(state, "LevenshteinDistanceZRV", ShortPairs());
}
BENCHMARK(BM_EditDistance_ShortNames);

void BM_EditDistance_ShortNamesInCache(benchmark::State& state) {
  RunPairs(state, "LevenshteinDistanceZRV", FewShortPairs());
}
BENCHMARK(BM_EditDistance_ShortNamesInCache);

void BM_EditDistance_LongTexts(benchmark::State& state) {
  RunPairs(state, "LevenshteinDistanceZRV", LongPairs());
}
BENCHMARK(BM_EditDistance_LongTexts)->Unit(benchmark::kMicrosecond);

// The cost of a call that measures nothing, a pair of one-letter strings: what the
// host and the plug-in's argument reading take out of every pair above.
void BM_EditDistance_OneLetterPair(benchmark::State& state) {
  static const Pairs pairs = {{host::MakeString("a", EncodingUTF8), host::MakeString("b", EncodingUTF8)}};
  RunPairs(state, "LevenshteinDistanceZRV", pairs);
}
BENCHMARK(BM_EditDistance_OneLetterPair);

void BM_JaroWinkler_Length(benchmark::State& state) {
  RunPairs(state, "JaroWinklerDistanceZRV", PairsOfLength(static_cast<size_t>(state.range(0))));
}
BENCHMARK(BM_JaroWinkler_Length)->Apply(Lengths);

void BM_EditDistance_Length(benchmark::State& state) {
  RunPairs(state, "LevenshteinDistanceZRV", PairsOfLength(static_cast<size_t>(state.range(0))));
}
BENCHMARK(BM_EditDistance_Length)->Apply(Lengths);

void BM_JaroWinkler_AccentedLength(benchmark::State& state) {
  RunPairs(state, "JaroWinklerDistanceZRV", AccentedPairsOfLength(static_cast<size_t>(state.range(0))));
}
BENCHMARK(BM_JaroWinkler_AccentedLength)->Arg(30)->Arg(200)->Arg(2000);

void BM_EditDistance_AccentedLength(benchmark::State& state) {
  RunPairs(state, "LevenshteinDistanceZRV", AccentedPairsOfLength(static_cast<size_t>(state.range(0))));
}
BENCHMARK(BM_EditDistance_AccentedLength)->Arg(30)->Arg(200)->Arg(2000);

}  // namespace
}  // namespace zrv::bench

namespace zrv::bench {
namespace {

// The configurable rows take a third argument (the prefix weight, or whether swaps
// count): the same pairs with it added.
Pairs WithThird(const Pairs& pairs, const host::Value& third) {
  Pairs out;
  for (const std::vector<host::Value>& pair : pairs) out.push_back({pair[0], pair[1], third});
  return out;
}

void RunPairs3(benchmark::State& state, std::string_view name, const Pairs& pairs) {
  const host::Plugin& plugin = SharedPlugin();
  const host::Method& method = plugin.Resolve(name, 3);
  size_t next = 0;
  for (auto _ : state) {
    host::CallResult result = plugin.Call(method, pairs[next]);
    benchmark::DoNotOptimize(result);
    if (++next == pairs.size()) next = 0;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_JaroWinklerSimilarity_ShortNames(benchmark::State& state) {
  static const Pairs pairs = WithThird(ShortPairs(), 0.1);
  RunPairs3(state, "JaroWinklerSimilarityZRV", pairs);
}
BENCHMARK(BM_JaroWinklerSimilarity_ShortNames);

void BM_EditDistanceCount_ShortNames(benchmark::State& state) {
  static const Pairs pairs = WithThird(ShortPairs(), host::Value(state.range(0) != 0));
  RunPairs3(state, "EditDistanceZRV", pairs);
}
BENCHMARK(BM_EditDistanceCount_ShortNames)->Arg(0)->Arg(1);

void BM_JaroWinklerSimilarity_Length(benchmark::State& state) {
  const Pairs pairs = WithThird(PairsOfLength(static_cast<size_t>(state.range(0))), 0.1);
  RunPairs3(state, "JaroWinklerSimilarityZRV", pairs);
}
BENCHMARK(BM_JaroWinklerSimilarity_Length)->Apply(Lengths);

void BM_Levenshtein_Length(benchmark::State& state) {
  const Pairs pairs = WithThird(PairsOfLength(static_cast<size_t>(state.range(0))), host::Value(false));
  RunPairs3(state, "EditDistanceZRV", pairs);
}
BENCHMARK(BM_Levenshtein_Length)->Apply(Lengths);

void BM_OsaCount_Length(benchmark::State& state) {
  const Pairs pairs = WithThird(PairsOfLength(static_cast<size_t>(state.range(0))), host::Value(true));
  RunPairs3(state, "EditDistanceZRV", pairs);
}
BENCHMARK(BM_OsaCount_Length)->Apply(Lengths);

}  // namespace
}  // namespace zrv::bench
