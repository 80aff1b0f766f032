// The URL component kernels of the running level held to their portable forms at
// every length up to a few vector widths and every offset, on inputs that end where
// their heap block ends (so that a read past the end shows under AddressSanitizer).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "test_seed.h"
#include "transfer/url_component_kernels.h"

namespace zrv::testing {
namespace {

// The form-encoding table, built here as the unit builds its forms.
UrlComponentForm FormEncoding() {
  UrlComponentForm form{};
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (int b = 0; b < 256; ++b) {
    form.text[static_cast<size_t>(b)] = {'%', kDigits[b >> 4], kDigits[b & 15], '\0'};
    form.length[static_cast<size_t>(b)] = 3;
  }
  for (char c : std::string_view("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789*-._")) {
    const auto b = static_cast<unsigned char>(c);
    form.text[b] = {c, '\0', '\0', '\0'};
    form.length[b] = 1;
    form.keptByLowNibble[b & 15] = static_cast<uint8_t>(form.keptByLowNibble[b & 15] | (1u << (b >> 4)));
  }
  form.text[' '] = {'+', '\0', '\0', '\0'};
  form.length[' '] = 1;
  form.spaceAsPlus = true;
  return form;
}

TEST(UrlComponentKernelsTest, ChosenFormsEqualThePortableOnes) {
  const ScopedTestSeed seed(20261238);
  std::mt19937_64 rng(seed.seed());
  static constexpr std::string_view kPieces[] = {"a", " ", "+", "%", "%4", "%41", "%e9", "%%", "~", "*", "\xc3\xa9",
                                                 "\xff", "abcdefgh", "%41%42%43%44%45", "%4g", "0123456789"};
  std::uniform_int_distribution<size_t> pick(0, std::size(kPieces) - 1);
  const UrlComponentForm form = FormEncoding();
  const UrlComponentKernels& chosen = ChosenUrlComponentKernels();
  const UrlComponentKernels& scalar = ScalarUrlComponentKernels();
  for (int round = 0; round < 40; ++round) {
    std::string buffer;
    while (buffer.size() < 120) buffer += kPieces[pick(rng)];
    for (size_t offset = 0; offset < 8; ++offset) {
      for (size_t length = 0; offset + length <= 104; ++length) {
        const auto in = std::make_unique<unsigned char[]>(length + 1);
        std::memcpy(in.get(), buffer.data() + offset, length);
        std::vector<char> a(3 * length + kUrlComponentEncodeSlack), b(a.size());
        const size_t na = chosen.encode(in.get(), length, form, a.data());
        ASSERT_EQ(na, scalar.encode(in.get(), length, form, b.data()));
        ASSERT_EQ(std::string_view(a.data(), na), std::string_view(b.data(), na));
        for (bool plus : {false, true}) {
          std::vector<unsigned char> c(length + 1), d(length + 1);
          const size_t nc = chosen.decode(in.get(), length, plus, c.data());
          ASSERT_EQ(nc, scalar.decode(in.get(), length, plus, d.data()));
          if (nc != kUrlMalformed) {
            ASSERT_EQ(std::memcmp(c.data(), d.data(), nc), 0);
          }
        }
        ASSERT_EQ(chosen.findMalformed(in.get(), length), scalar.findMalformed(in.get(), length));
      }
    }
  }
}

}  // namespace
}  // namespace zrv::testing
