// The plug-in's copy of bytes: its downward forms and CopyBytes give memcpy's bytes
// at every destination alignment, on both sides of the distances (modulo 4 KiB)
// that copy downward, and at every length about the vector sizes, the four-vector
// rounds and the switch at kDownwardCopyBytes, writing nothing outside the copy.
// The level runs repeat it with CopyBytes capped to SSE2 and to the portable path.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "common/copy_bytes.h"
#include "common/cpu_level.h"

namespace {

constexpr size_t kPage = 4096;

char* PageOf(std::string& s) {
  return reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(s.data()) + kPage - 1) & ~uintptr_t{kPage - 1});
}

TEST(CopyBytesTest, EveryFormGivesTheBytesOfMemcpy) {
  constexpr size_t kLongest = 1200;
  std::string source(2 * kPage + kLongest + 64, '\0');
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
  std::string target(3 * kPage + kLongest + 64, '#');
  const char* from_page = PageOf(source);
  char* to_page = PageOf(target);
  using Form = void (*)(void*, const void*, size_t);
  const bool avx2 = zrv::DetectedCpuLevel() >= zrv::CpuLevel::kAvx2;
  const struct {
    const char* name;
    Form form;
    bool available;
  } forms[] = {{"SSE2", zrv::CopyDownSse2, true}, {"AVX2", zrv::CopyDownAvx2, avx2}, {"CopyBytes", zrv::CopyBytes, true}};
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 300; ++n) lengths.push_back(n);
  for (const size_t n : std::initializer_list<size_t>{511, 512, 513, 1023, 1024, 1025, 1100, 1199}) lengths.push_back(n);
  for (const auto& f : forms) {
    if (!f.available) continue;
    for (size_t from_at = 0; from_at < 64; from_at += 7) {
      for (const size_t past : std::initializer_list<size_t>{0, 1, 2, 15, 16, 17, 31, 32, 33, 63, 64, 65, 4095}) {
        const char* from = from_page + from_at;
        char* to = to_page + kPage + from_at + past;
        ASSERT_EQ(zrv::CopiesDownward(to, from, zrv::kDownwardCopyBytes), past >= 1 && past <= 63);
        for (const size_t n : lengths) {
          std::memset(to - 64, '#', n + 128);
          f.form(to, from, n);
          ASSERT_EQ(std::memcmp(to, from, n), 0) << f.name << ", at " << from_at << ", past " << past << ", length " << n;
          ASSERT_EQ(std::string_view(to - 64, 64), std::string(64, '#')) << f.name << ": written before the copy";
          ASSERT_EQ(std::string_view(to + n, 64), std::string(64, '#')) << f.name << ": written past the copy";
        }
      }
    }
  }
}

}  // namespace
