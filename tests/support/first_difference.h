// Compares a string result with the bytes another implementation gives, and on a
// difference reports where it starts, with a few bytes of context in hex, rather
// than both strings in full (which may be megabytes long).
#ifndef ZRV_TESTS_SUPPORT_FIRST_DIFFERENCE_H_
#define ZRV_TESTS_SUPPORT_FIRST_DIFFERENCE_H_

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "plugin_fixture.h"

namespace zrv::testing {

inline ::testing::AssertionResult SameBytes(const std::optional<std::string>& got, std::string_view want) {
  if (!got.has_value()) {
    if (want.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got nil, want " << want.size() << " bytes";
  }
  if (*got == want) return ::testing::AssertionSuccess();
  const size_t common = std::min(got->size(), want.size());
  size_t at = 0;
  while (at < common && (*got)[at] == want[at]) ++at;
  const size_t from = at < 16 ? 0 : at - 16;
  auto window = [&](std::string_view s) { return Hex(s.substr(from, at - from + 16)); };
  return ::testing::AssertionFailure() << "got " << got->size() << " bytes, want " << want.size()
                                       << "; they differ from byte " << at << "\n  got  [" << from << "..] "
                                       << window(*got) << "\n  want [" << from << "..] " << window(want);
}

}  // namespace zrv::testing

#endif  // ZRV_TESTS_SUPPORT_FIRST_DIFFERENCE_H_
