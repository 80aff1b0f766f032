// One check for the copy routines of the plug-in and of the host, which share a
// design (a downward copy where the destination lies 1 to 63 bytes past the source
// modulo 4 KiB, memcpy elsewhere) but no code: each form must give memcpy's bytes
// at every source alignment, at distances on both sides of that window, and at
// every length about the vector sizes, the four-vector rounds and the switch to the
// downward copy, writing nothing outside the copy.
#ifndef ZRV_TESTS_SUPPORT_COPY_FORMS_H_
#define ZRV_TESTS_SUPPORT_COPY_FORMS_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace zrv::testing {

struct CopyForm {
  const char* name;
  std::function<void(char* to, const char* from, size_t n)> copy;
};

// `downward(to, from)` is the routine's own choice of direction for a long copy,
// held to the 1..63 window as well.
inline void ExpectCopiesLikeMemcpy(const std::vector<CopyForm>& forms,
                                   const std::function<bool(const char* to, const char* from)>& downward) {
  constexpr size_t kPage = 4096;
  constexpr size_t kLongest = 1200;
  const auto page_of = [](std::string& s) {
    return reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(s.data()) + kPage - 1) & ~uintptr_t{kPage - 1});
  };
  std::string source(2 * kPage + kLongest + 64, '\0');
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
  // Room for the page rounding, the page before the copy, the largest placement past
  // it, the longest copy and the guard after it.
  std::string target(4 * kPage + kLongest + 2 * 64, '#');
  const char* from_page = page_of(source);
  char* to_page = page_of(target);
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 300; ++n) lengths.push_back(n);
  for (const size_t n : std::initializer_list<size_t>{511, 512, 513, 1023, 1024, 1025, 1100, 1199}) lengths.push_back(n);
  for (const CopyForm& f : forms) {
    for (size_t from_at = 0; from_at < 64; from_at += 7) {
      for (const size_t past : std::initializer_list<size_t>{0, 1, 2, 15, 16, 17, 31, 32, 33, 63, 64, 65, 4095}) {
        const char* from = from_page + from_at;
        char* to = to_page + kPage + from_at + past;
        ASSERT_EQ(downward(to, from), past >= 1 && past <= 63) << "at " << from_at << ", past " << past;
        for (const size_t n : lengths) {
          std::memset(to - 64, '#', n + 128);
          f.copy(to, from, n);
          ASSERT_EQ(std::memcmp(to, from, n), 0) << f.name << ", at " << from_at << ", past " << past << ", length " << n;
          ASSERT_EQ(std::string_view(to - 64, 64), std::string(64, '#')) << f.name << ": written before the copy";
          ASSERT_EQ(std::string_view(to + n, 64), std::string(64, '#')) << f.name << ": written past the copy";
        }
      }
    }
  }
}

}  // namespace zrv::testing

#endif  // ZRV_TESTS_SUPPORT_COPY_FORMS_H_
