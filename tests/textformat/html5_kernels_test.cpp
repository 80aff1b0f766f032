// The stop scans of the HTML-standard codecs and tag stripping: the kernels the CPU
// level chose (the level runs force each) held to the portable forms at every
// length up to a few vector widths, every position of the first stop, every
// offset of the start, for sets of one to eight bytes with and without the high
// bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "textformat/html5_kernels.h"

namespace zrv {
namespace {

const StopSet kSets[] = {
    StopSet({'&'}, false),
    StopSet({'&', '<', '>'}, true),
    StopSet({'&', '<', '>', '"', '\''}, false),
    StopSet({'<', '>', '"', '\'', '!', '?', '\0'}, false),
    StopSet({'(', ')', '>', '"', '\'', 'l', 'L', 0xFF}, true),
};

TEST(Html5KernelsTest, ChosenFormsMatchThePortableOnes) {
  const Html5Kernels& chosen = ChosenHtml5Kernels();
  const Html5Kernels& portable = PortableHtml5Kernels();
  std::mt19937 rng(20261231);
  // Bytes that are never a stop of any set above, and one that is for each.
  std::vector<unsigned char> plain;
  for (int b = 1; b < 0x80; ++b) {
    bool stop = false;
    for (const StopSet& set : kSets) stop = stop || set.stops[static_cast<size_t>(b)];
    if (!stop) plain.push_back(static_cast<unsigned char>(b));
  }
  std::vector<unsigned char> buffer(160 + 64);
  std::vector<unsigned char> outChosen(buffer.size()), outPortable(buffer.size());
  for (size_t s = 0; s < std::size(kSets); ++s) {
    const StopSet& set = kSets[s];
    std::vector<unsigned char> stops;
    for (int b = 0; b < 256; ++b) {
      if (set.stops[static_cast<size_t>(b)]) stops.push_back(static_cast<unsigned char>(b));
    }
    for (size_t offset = 0; offset < 33; ++offset) {
      for (size_t length = 0; length <= 100; ++length) {
        // The first stop at every position, and none at all (position == length).
        for (size_t at = 0; at <= length; ++at) {
          unsigned char* in = buffer.data() + offset;
          for (size_t i = 0; i < length; ++i) in[i] = plain[rng() % plain.size()];
          if (at < length) in[at] = stops[rng() % stops.size()];
          // A later stop too, which must not count.
          if (at + 3 < length) in[at + 3] = stops[rng() % stops.size()];
          SCOPED_TRACE("set " + std::to_string(s) + " offset " + std::to_string(offset) + " length " +
                       std::to_string(length) + " stop at " + std::to_string(at));
          ASSERT_EQ(chosen.find_stop(in, length, set), portable.find_stop(in, length, set));
          const size_t copiedChosen = chosen.copy_to_stop(in, length, outChosen.data(), set);
          const size_t copiedPortable = portable.copy_to_stop(in, length, outPortable.data(), set);
          ASSERT_EQ(copiedChosen, copiedPortable);
          ASSERT_EQ(copiedPortable, at);
          ASSERT_TRUE(std::equal(outChosen.begin(), outChosen.begin() + static_cast<long>(at), in));
        }
      }
    }
  }
}

}  // namespace
}  // namespace zrv
