// Small helpers shared by the transfer-encoding tests: seeded random inputs and
// the comparison of a string result with a model result, in which an empty model
// result stands for nil.
#ifndef ZRV_TESTS_TRANSFER_TRANSFER_TEST_SUPPORT_H_
#define ZRV_TESTS_TRANSFER_TRANSFER_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <string_view>

namespace zrv::testing {

// The seed of every random input in these tests. It is printed by each test that
// uses it, so a failure can be replayed with a changed constant.
inline constexpr uint32_t kTransferSeed = 20240611;

inline void PrintSeed(uint32_t seed) { std::cout << "[   seed   ] " << seed << "\n"; }

// `length` bytes of uniform noise.
inline std::string RandomBytes(std::mt19937& rng, size_t length) {
  std::uniform_int_distribution<int> byte(0, 255);
  std::string out(length, '\0');
  for (char& c : out) c = static_cast<char>(byte(rng));
  return out;
}

// `length` bytes drawn from `alphabet`, to make one kind of byte frequent (blanks,
// line breaks, "=" or "%") where uniform noise would rarely put two side by side.
inline std::string RandomFrom(std::mt19937& rng, std::string_view alphabet, size_t length) {
  std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
  std::string out(length, '\0');
  for (char& c : out) c = alphabet[pick(rng)];
  return out;
}

// A model result compared with a plug-in result: "" means nil, and the plug-in
// never returns an empty string in place of nil.
inline ::testing::AssertionResult SameResult(const std::optional<std::string>& got,
                                             const std::string& want) {
  if (got.has_value() && got->empty()) {
    return ::testing::AssertionFailure() << "an empty string in place of nil";
  }
  if (want.empty()) {
    if (!got.has_value()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "want nil, got " << ::testing::PrintToString(*got);
  }
  if (!got.has_value()) {
    return ::testing::AssertionFailure() << "want " << ::testing::PrintToString(want) << ", got nil";
  }
  if (*got == want) return ::testing::AssertionSuccess();
  size_t at = 0;
  while (at < got->size() && at < want.size() && (*got)[at] == want[at]) ++at;
  return ::testing::AssertionFailure()
         << "first difference at byte " << at << " (lengths " << got->size() << " and "
         << want.size() << ")\n  got:  " << ::testing::PrintToString(got->substr(at, 40))
         << "\n  want: " << ::testing::PrintToString(want.substr(at, 40));
}

}  // namespace zrv::testing

#endif  // ZRV_TESTS_TRANSFER_TRANSFER_TEST_SUPPORT_H_
