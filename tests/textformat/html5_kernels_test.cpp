// The stop scans of the HTML-standard codecs and tag stripping: the kernels the CPU
// level chose (the level runs force each) held to the portable forms at every
// length up to a few vector widths, every position of the first stop, every
// offset of the start, for sets of one to eight bytes with and without the high
// bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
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
          if (set.count == 1 && !set.high) {
            ASSERT_EQ(chosen.copy_to_byte(in, length, outChosen.data(), set.bytes[0]), at);
            ASSERT_TRUE(std::equal(outChosen.begin(), outChosen.begin() + static_cast<long>(at), in));
          }
        }
      }
    }
  }
}

// An escape table as the encoder's: some bytes replaced by texts of one to six
// bytes, some stops, every other byte as itself.
EscapeTable MakeTable(bool high) {
  EscapeTable table{StopSet({'&', '<', '>', '"', '\''}, high)};
  const auto put = [&table](unsigned char c, std::string_view text) {
    std::copy(text.begin(), text.end(), table.text[c].begin());
    table.length[c] = static_cast<uint8_t>(text.size());
  };
  put('<', "&lt;");
  put('>', ">");
  put('"', "&quot;");
  put('\'', "&#x27;");
  table.stop['&'] = true;
  for (int b = 0x80; b < 0x100; ++b) table.stop[static_cast<size_t>(b)] = high;
  return table;
}

TEST(Html5KernelsTest, ChosenEscapeMatchesThePortableOne) {
  const Html5Kernels& chosen = ChosenHtml5Kernels();
  const Html5Kernels& portable = PortableHtml5Kernels();
  std::mt19937 rng(20261232);
  static constexpr unsigned char kBytes[] = {'a', 'b', ' ', '<', '>', '"', '\'', '&', 0xC3, 0xA9, 'z', '0'};
  std::vector<unsigned char> buffer(200);
  std::vector<unsigned char> outChosen(6 * buffer.size() + 32), outPortable(outChosen.size());
  for (bool high : {false, true}) {
    const EscapeTable table = MakeTable(high);
    for (size_t offset = 0; offset < 33; ++offset) {
      for (size_t length = 0; length <= 130; ++length) {
        for (int round = 0; round < 8; ++round) {
          unsigned char* in = buffer.data() + offset;
          // From rare to dense specials.
          for (size_t i = 0; i < length; ++i) {
            in[i] = rng() % static_cast<unsigned>(round + 2) == 0 ? kBytes[rng() % std::size(kBytes)] : 'x';
          }
          size_t writtenChosen = 0, writtenPortable = 0;
          const size_t readChosen = chosen.escape(in, length, outChosen.data(), table, &writtenChosen);
          const size_t readPortable = portable.escape(in, length, outPortable.data(), table, &writtenPortable);
          SCOPED_TRACE("high " + std::to_string(high) + " offset " + std::to_string(offset) + " length " +
                       std::to_string(length));
          ASSERT_EQ(readChosen, readPortable);
          ASSERT_EQ(writtenChosen, writtenPortable);
          ASSERT_TRUE(std::equal(outChosen.begin(), outChosen.begin() + static_cast<long>(writtenChosen),
                                 outPortable.begin()));
        }
      }
    }
  }
}

}  // namespace
}  // namespace zrv
