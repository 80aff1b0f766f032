// One timed measurement of rapidfuzz-cpp for bench/compare.
//
//   rapidfuzz_peer OP FILE SECONDS
//
// OP is jaro_winkler, jaro_winkler_cached, osa, osa_cached, levenshtein or
// levenshtein_cached; FILE holds pairs of
// strings, each followed by a zero byte. The plain forms call
// rapidfuzz::jaro_winkler_similarity and rapidfuzz::osa_distance on the pair's
// bytes; the cached forms build the library's Cached scorer for the first string of
// each pair and score the second with it, as a caller with a new pair each time
// would. The pairs are walked round and round until SECONDS have passed, and
// {"rate": pairs per second} is printed. The edit distance is divided by the
// shorter length, as the plug-in returns it.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "rapidfuzz_amalgamated.hpp"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

Pairs ReadPairs(const char* path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> fields;
  size_t from = 0;
  while (from < bytes.size()) {
    size_t end = bytes.find('\0', from);
    if (end == std::string::npos) end = bytes.size();
    fields.push_back(bytes.substr(from, end - from));
    from = end + 1;
  }
  Pairs out;
  for (size_t i = 0; i + 1 < fields.size(); i += 2) out.emplace_back(fields[i], fields[i + 1]);
  return out;
}

double Normalised(size_t distance, const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return 1.0;
  if (distance == 0) return 0.0;
  const double shorter = static_cast<double>(a.size() < b.size() ? a.size() : b.size());
  return 1.0 / (shorter / static_cast<double>(distance));
}

double Score(int op, const std::string& a, const std::string& b) {
  switch (op) {
    case 0: return 1.0 - rapidfuzz::jaro_winkler_similarity(a, b);
    case 1: return 1.0 - rapidfuzz::CachedJaroWinkler<char>(a).similarity(b);
    case 2: return Normalised(rapidfuzz::osa_distance(a, b), a, b);
    case 3: return Normalised(rapidfuzz::CachedOSA<char>(a).distance(b), a, b);
    // The plain count, as EditDistanceZRV gives it without swaps.
    case 4: return static_cast<double>(rapidfuzz::levenshtein_distance(a, b));
    default: return static_cast<double>(rapidfuzz::CachedLevenshtein<char>(a).distance(b));
  }
}

}  // namespace

int main(int argc, char** argv) {
  static const char* const kOps[] = {"jaro_winkler", "jaro_winkler_cached", "osa", "osa_cached", "levenshtein",
                                     "levenshtein_cached"};
  int op = -1;
  for (int k = 0; argc == 4 && k < 6; ++k) {
    if (std::strcmp(argv[1], kOps[k]) == 0) op = k;
  }
  if (op < 0) {
    std::fprintf(stderr, "usage: rapidfuzz_peer jaro_winkler|jaro_winkler_cached|osa|osa_cached|levenshtein|levenshtein_cached FILE SECONDS\n");
    return 2;
  }
  const Pairs pairs = ReadPairs(argv[2]);
  if (pairs.empty()) {
    std::fprintf(stderr, "%s: no pairs\n", argv[2]);
    return 1;
  }
  const double seconds = std::atof(argv[3]);
  using Clock = std::chrono::steady_clock;
  volatile double sink = 0;  // keeps the calls from being dropped
  // A warm-up pass over the pairs (or a part of them), untimed.
  for (size_t i = 0; i < pairs.size() && i < 1000; ++i) sink = sink + Score(op, pairs[i].first, pairs[i].second);
  size_t done = 0, next = 0;
  const Clock::time_point start = Clock::now();
  double elapsed = 0;
  do {
    for (int k = 0; k < 100; ++k) {
      sink = sink + Score(op, pairs[next].first, pairs[next].second);
      if (++next == pairs.size()) next = 0;
    }
    done += 100;
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  } while (elapsed < seconds);
  std::printf("{\"rate\": %.6g}\n", static_cast<double>(done) / elapsed);
  return 0;
}
