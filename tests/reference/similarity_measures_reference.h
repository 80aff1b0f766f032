// Plain models of the configurable similarity rows, written to be read against
// their definitions: the Jaro matching as a window scan over flag arrays (each
// code point of `b`, in order, takes the lowest free equal one of `a`), the edit
// distances as full matrices. Inputs are code points. The arithmetic is in the
// plug-in's order, so results compare bit for bit.
#ifndef ZRV_TESTS_REFERENCE_SIMILARITY_MEASURES_REFERENCE_H_
#define ZRV_TESTS_REFERENCE_SIMILARITY_MEASURES_REFERENCE_H_

#include <algorithm>
#include <cstdint>
#include <vector>

#include "similarity_reference.h"

namespace zrv::reference {

inline double JaroWinklerWithWeight(const UnitString& a, const UnitString& b, double weight) {
  const int la = static_cast<int>(a.size());
  const int lb = static_cast<int>(b.size());
  if (la == 0 && lb == 0) return 1.0;
  if (la == 0 || lb == 0) return 0.0;
  const int window = std::max(0, std::max(la, lb) / 2 - 1);
  std::vector<char> aTaken(a.size(), 0), bTaken(b.size(), 0);
  int m = 0;
  for (int j = 0; j < lb; ++j) {
    for (int i = std::max(0, j - window); i <= std::min(la - 1, j + window); ++i) {
      const auto ai = static_cast<size_t>(i), bj = static_cast<size_t>(j);
      if (!aTaken[ai] && a[ai] == b[bj]) {
        aTaken[ai] = bTaken[bj] = 1;
        ++m;
        break;
      }
    }
  }
  if (m == 0) return 0.0;
  int t = 0;
  for (size_t i = 0, j = 0; i < a.size(); ++i) {
    if (!aTaken[i]) continue;
    while (!bTaken[j]) ++j;
    t += a[i] != b[j];
    ++j;
  }
  double sim = 0;
  sim += static_cast<double>(m) / la;
  sim += static_cast<double>(m) / lb;
  sim += (static_cast<double>(m) - static_cast<double>(t / 2)) / m;
  sim /= 3.0;
  if (sim > 0.7) {
    size_t p = 0;
    while (p < static_cast<size_t>(std::min({la, lb, 4})) && a[p] == b[p]) ++p;
    sim += static_cast<double>(p) * weight * (1.0 - sim);
    sim = std::min(sim, 1.0);
  }
  return sim;
}

// The Levenshtein distance: insertions, deletions and substitutions.
inline int Levenshtein(const UnitString& a, const UnitString& b) {
  std::vector<int> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = static_cast<int>(j);
  for (size_t i = 1; i <= a.size(); ++i) {
    int diagonal = row[0];
    row[0] = static_cast<int>(i);
    for (size_t j = 1; j <= b.size(); ++j) {
      const int above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace zrv::reference

#endif  // ZRV_TESTS_REFERENCE_SIMILARITY_MEASURES_REFERENCE_H_
