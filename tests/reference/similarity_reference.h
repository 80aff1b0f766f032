// Plain models of the two similarity measures, written to be read against their
// definitions rather than to be fast: the Jaro matching as a window scan over two
// flag arrays, the edit distance as the full (la + 1) × (lb + 1) matrix. The
// arithmetic is done in the same order as the plug-in's, so results compare bit for
// bit. Inputs are unit sequences as the plug-in's text views give them (one unit per
// UTF-16 unit).
#ifndef ZRV_TESTS_REFERENCE_SIMILARITY_REFERENCE_H_
#define ZRV_TESTS_REFERENCE_SIMILARITY_REFERENCE_H_

#include <algorithm>
#include <cstdint>
#include <vector>

namespace zrv::reference {

using UnitString = std::vector<uint32_t>;

struct JaroParts {
  int window = 0;
  int matches = 0;
  int mismatches = 0;
  double jaro = 0.0;
};

inline JaroParts Jaro(const UnitString& a, const UnitString& b) {
  JaroParts out;
  const int la = static_cast<int>(a.size());
  const int lb = static_cast<int>(b.size());
  const int half = std::max(la, lb) / 2;
  out.window = half - 1 < 1 ? 0 : half - 1;
  std::vector<char> flagA(a.size(), 0);
  std::vector<char> flagB(b.size(), 0);
  for (int i = 0; i < la; ++i) {
    const int from = std::max(0, i - out.window);
    const int to = std::min(i + out.window + 1, lb);
    for (int j = from; j < to; ++j) {
      if (flagB[static_cast<size_t>(j)] == 0 && a[static_cast<size_t>(i)] == b[static_cast<size_t>(j)]) {
        flagA[static_cast<size_t>(i)] = 1;
        flagB[static_cast<size_t>(j)] = 1;
        ++out.matches;
        break;
      }
    }
  }
  if (out.matches == 0) return out;
  size_t k = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    if (flagA[i] == 0) continue;
    while (flagB[k] == 0) ++k;
    if (a[i] != b[k]) ++out.mismatches;
    ++k;
  }
  const double m = out.matches;
  const int t2 = out.mismatches / 2;
  out.jaro = ((m / la + m / lb) + (out.matches - t2) / m) / 3.0;
  return out;
}

inline double JaroWinklerSimilarity(const UnitString& a, const UnitString& b) {
  if (a.empty()) return b.empty() ? 1.0 : 0.0;
  const JaroParts parts = Jaro(a, b);
  if (parts.matches == 0) return 0.0;
  const double jaro = parts.jaro;
  if (!(jaro > 0.7)) return jaro;
  const size_t limit = std::min({a.size(), size_t{4}, b.size()});
  size_t p = 0;
  while (p < limit && a[p] == b[p]) ++p;
  if (p == 0) return jaro;
  return jaro + (static_cast<double>(p) * 0.1) * (1.0 - jaro);
}

inline double JaroWinklerDistance(const UnitString& a, const UnitString& b) {
  return 1.0 - JaroWinklerSimilarity(a, b);
}

// The restricted (optimal string alignment) edit distance.
inline int EditDistance(const UnitString& a, const UnitString& b) {
  const size_t la = a.size();
  const size_t lb = b.size();
  std::vector<std::vector<int>> d(la + 1, std::vector<int>(lb + 1, 0));
  for (size_t i = 0; i <= la; ++i) d[i][0] = static_cast<int>(i);
  for (size_t j = 0; j <= lb; ++j) d[0][j] = static_cast<int>(j);
  for (size_t i = 1; i <= la; ++i) {
    for (size_t j = 1; j <= lb; ++j) {
      const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i >= 2 && j >= 2 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + cost);
      }
    }
  }
  return d[la][lb];
}

inline double NormalisedEditDistance(const UnitString& a, const UnitString& b) {
  if (a.empty() || b.empty()) return 1.0;
  const int d = EditDistance(a, b);
  if (d == 0) return 0.0;
  const double s = static_cast<double>(std::min(a.size(), b.size()));
  return 1.0 / (s / d);
}

}  // namespace zrv::reference

#endif  // ZRV_TESTS_REFERENCE_SIMILARITY_REFERENCE_H_
