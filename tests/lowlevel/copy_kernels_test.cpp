// Every copy kernel this processor can run, held to memcpy: the downward copies at
// every source alignment, on both sides of the 1..63-byte window and at every length
// about the vector sizes and the four-vector rounds (copy_forms.h); the streaming
// copies at every destination alignment and every length of the parts before the
// first aligned vector and after the last whole round; neither writes outside the copy.
#include "lowlevel/copy_kernels.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "copy_forms.h"

namespace {

using zrv::lowlevel::CopyKernels;

std::vector<const CopyKernels*> Runnable() {
  std::vector<const CopyKernels*> tables = {&zrv::lowlevel::PlainCopyKernels()};
#if defined(ZRV_X86_KERNELS)
  tables.push_back(&zrv::lowlevel::Sse2CopyKernels());
  if (__builtin_cpu_supports("avx2")) tables.push_back(&zrv::lowlevel::Avx2CopyKernels());
#endif
  return tables;
}

TEST(CopyKernelsTest, DownwardCopiesGiveTheBytesOfMemcpy) {
  std::vector<zrv::testing::CopyForm> forms;
  for (const CopyKernels* k : Runnable()) {
    forms.push_back({k->name, [k](char* to, const char* from, size_t n) { k->copy_down(to, from, n); }});
  }
  zrv::testing::ExpectCopiesLikeMemcpy(forms, [](const char* to, const char* from) {
    return zrv::lowlevel::CopiesDownward(to, from, zrv::lowlevel::kDownwardCopyBytes);
  });
}

TEST(CopyKernelsTest, StreamingCopiesGiveTheBytesOfMemcpy) {
  std::string from(400, '\0');
  for (size_t i = 0; i < from.size(); ++i) from[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
  for (const CopyKernels* k : Runnable()) {
    for (size_t offset = 0; offset < 64; ++offset) {
      for (size_t n = 0; n <= 300; n += (n < 140 ? 1 : 37)) {
        std::string to(from.size() + 128, '#');
        k->stream(to.data() + offset, from.data(), n);
        const std::string want = std::string(offset, '#') + from.substr(0, n) + std::string(to.size() - offset - n, '#');
        ASSERT_EQ(to, want) << k->name << ", offset " << offset << ", length " << n;
      }
    }
  }
}

}  // namespace
