// The runtime's own conversions among UTF-8, UTF-16 and ASCII against ICU's: random
// strings of up to 100 bytes, well-formed and malformed, converted through
// "REALConvertString" with the fast paths on, at each kernel level (the plain paths
// and the AVX2 kernels where the CPU has them), and off must give the same bytes. The
// strings mix ASCII runs of every length around the block sizes with sequences of
// every length and every kind of malformation, so a fast path that misreads a
// sequence, or takes one that it should have left to ICU, shows as a difference.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "entry.h"
#include "host.h"
#include "plugin_fixture.h"
#include "utf8.h"

namespace zrv::testing {
namespace {

using host::StringRef;

constexpr int kStringsPerKind = 3000;
constexpr size_t kMaxLength = 100;

using Rng = std::mt19937;

size_t Uniform(Rng& rng, size_t low, size_t high) {
  return std::uniform_int_distribution<size_t>(low, high)(rng);
}

template <typename T, size_t N>
T Pick(Rng& rng, const T (&choices)[N]) {
  return choices[Uniform(rng, 0, N - 1)];
}

// --- UTF-8 ---

std::string Utf8Of(char32_t c) {
  std::string out;
  reference::AppendUtf8(out, c);
  return out;
}

char Byte(Rng& rng, unsigned low, unsigned high) {
  return static_cast<char>(Uniform(rng, low, high));
}
char Continuation(Rng& rng) { return Byte(rng, 0x80, 0xBF); }

std::string AsciiRun(Rng& rng) {
  std::string run(Uniform(rng, 1, 40), '\0');
  for (char& c : run) c = Byte(rng, 0x00, 0x7F);
  return run;
}

// A character of `length` bytes (2 to 4), often one at the edge of its range.
char32_t CharacterOfLength(Rng& rng, size_t length) {
  static constexpr char32_t kTwo[] = {0x80, 0xFF, 0x7FF};
  static constexpr char32_t kThree[] = {0x800, 0xD7FF, 0xE000, 0xFEFF, 0xFFFD, 0xFFFE, 0xFFFF};
  static constexpr char32_t kFour[] = {0x10000, 0x1F600, 0xFFFFF, 0x10FFFF};
  const bool edge = Uniform(rng, 0, 3) == 0;
  switch (length) {
    case 2:
      return edge ? Pick(rng, kTwo) : static_cast<char32_t>(Uniform(rng, 0x80, 0x7FF));
    case 3: {
      if (edge) return Pick(rng, kThree);
      const auto c = static_cast<char32_t>(Uniform(rng, 0x800, 0xFFFF - 0x800));
      return c < 0xD800 ? c : c + 0x800;  // around the surrogates
    }
    default:
      return edge ? Pick(rng, kFour) : static_cast<char32_t>(Uniform(rng, 0x10000, 0x10FFFF));
  }
}

std::string WellFormedUtf8Piece(Rng& rng) {
  const size_t kind = Uniform(rng, 1, 4);
  if (kind == 1) return AsciiRun(rng);
  return Utf8Of(CharacterOfLength(rng, kind));
}

// One malformed sequence of each kind ICU substitutes for.
std::string MalformedUtf8Piece(Rng& rng) {
  switch (Uniform(rng, 0, 7)) {
    case 0:  // stray continuation bytes
      return std::string(Uniform(rng, 1, 3), Continuation(rng));
    case 1: {  // a sequence cut short
      const std::string whole = Utf8Of(CharacterOfLength(rng, Uniform(rng, 2, 4)));
      return whole.substr(0, Uniform(rng, 1, whole.size() - 1));
    }
    case 2:  // overlong two-byte form
      return {Byte(rng, 0xC0, 0xC1), Continuation(rng)};
    case 3:  // overlong three-byte form
      return {'\xE0', Byte(rng, 0x80, 0x9F), Continuation(rng)};
    case 4:  // overlong four-byte form
      return {'\xF0', Byte(rng, 0x80, 0x8F), Continuation(rng), Continuation(rng)};
    case 5:  // a surrogate
      return {'\xED', Byte(rng, 0xA0, 0xBF), Continuation(rng)};
    case 6:  // beyond U+10FFFF
      return {Byte(rng, 0xF4, 0xF7), Byte(rng, 0x90, 0xBF), Continuation(rng), Continuation(rng)};
    default: {  // a byte that starts nothing, perhaps with continuations after it
      std::string piece(1, Byte(rng, 0xF5, 0xFF));
      for (size_t n = Uniform(rng, 0, 4); n > 0; --n) piece += Continuation(rng);
      return piece;
    }
  }
}

// Pieces up to a random length of at most `kMaxLength` bytes; a malformed string has
// at least one malformed piece, anywhere, the end included (which may take it a few
// bytes past that length).
std::string RandomUtf8(Rng& rng, bool malformed) {
  const size_t target = Uniform(rng, 0, kMaxLength);
  std::string out;
  bool any_malformed = false;
  while (true) {
    const bool bad = malformed && (Uniform(rng, 0, 4) == 0 || (!any_malformed && out.size() + 8 > target));
    std::string piece = bad ? MalformedUtf8Piece(rng) : WellFormedUtf8Piece(rng);
    if (out.size() + piece.size() > target && (any_malformed || !malformed)) break;
    out += piece;
    any_malformed = any_malformed || bad;
  }
  return out;
}

// --- UTF-16, little-endian units ---

void AppendUnit(std::string& out, char32_t unit) {
  out += static_cast<char>(unit & 0xFF);
  out += static_cast<char>(unit >> 8);
}

std::string Utf16Of(char32_t c) {
  std::string out;
  if (c < 0x10000) {
    AppendUnit(out, c);
  } else {
    AppendUnit(out, 0xD800 | ((c - 0x10000) >> 10));
    AppendUnit(out, 0xDC00 | ((c - 0x10000) & 0x3FF));
  }
  return out;
}

std::string WellFormedUtf16Piece(Rng& rng) {
  const size_t kind = Uniform(rng, 1, 4);
  if (kind == 1) {
    std::string run;
    for (size_t n = Uniform(rng, 1, 20); n > 0; --n) AppendUnit(run, static_cast<char32_t>(Uniform(rng, 0, 0x7F)));
    return run;
  }
  return Utf16Of(CharacterOfLength(rng, kind));
}

std::string MalformedUtf16Piece(Rng& rng, bool last) {
  const auto high = [&] { return static_cast<char32_t>(Uniform(rng, 0xD800, 0xDBFF)); };
  const auto low = [&] { return static_cast<char32_t>(Uniform(rng, 0xDC00, 0xDFFF)); };
  std::string piece;
  switch (Uniform(rng, 0, last ? 3 : 2)) {
    case 0:  // a high surrogate with no low one after it
      AppendUnit(piece, high());
      break;
    case 1:  // a low surrogate on its own
      AppendUnit(piece, low());
      break;
    case 2:  // a pair the wrong way round
      AppendUnit(piece, low());
      AppendUnit(piece, high());
      break;
    default:  // an odd byte at the end
      piece += Byte(rng, 0x00, 0xFF);
      break;
  }
  return piece;
}

std::string RandomUtf16(Rng& rng, bool malformed) {
  const size_t target = Uniform(rng, 0, kMaxLength) & ~size_t{1};
  std::string out;
  bool any_malformed = false;
  while (true) {
    const bool bad = malformed && (Uniform(rng, 0, 4) == 0 || (!any_malformed && out.size() + 8 > target));
    std::string piece = bad ? MalformedUtf16Piece(rng, false) : WellFormedUtf16Piece(rng);
    if (out.size() + piece.size() > target && (any_malformed || !malformed)) break;
    out += piece;
    any_malformed = any_malformed || bad;
  }
  // A high surrogate that ends the string, or an odd byte there, now and then.
  if (malformed && Uniform(rng, 0, 4) == 0) out += MalformedUtf16Piece(rng, true);
  return out;
}

// --- The comparison ---

// `in` converted to `to` through the entry, with the fast paths on or off; the call
// must leave the live references where they were, plus the result.
std::string ConvertThroughEntry(const StringRef& in, uint32_t to, bool fast) {
  auto convert = EntryOf<REALConvertStringProc>("REALConvertString");
  host::Runtime::SetFastConversions(fast);
  const int64_t before = host::Runtime::LiveReferences();
  StringRef out = StringRef::Adopt(convert(in.get(), to));
  EXPECT_EQ(host::Runtime::LiveReferences(), before + 1) << "a leak or a double release";
  return Describe(out);
}

using Level = host::Runtime::ConversionLevel;
constexpr Level kLevels[] = {Level::kPlain, Level::kAvx2};

const char* LevelName(Level level) { return level == Level::kPlain ? "plain" : "AVX2"; }

void ExpectSameAsIcu(std::string_view bytes, uint32_t from, const std::vector<uint32_t>& targets) {
  host::ScopedRuntimeSwitches restore;
  const StringRef in = host::MakeString(bytes, from);
  for (uint32_t to : targets) {
    const std::string icu = ConvertThroughEntry(in, to, false);
    for (const Level level : kLevels) {
      host::Runtime::CapConversionLevel(level);
      const std::string fast = ConvertThroughEntry(in, to, true);
      ASSERT_EQ(fast, icu) << LevelName(level) << ": " << host::EncodingName(from) << " "
                           << Hex(bytes) << " -> " << host::EncodingName(to);
    }
  }
}

const std::vector<uint32_t> kAllTargets = {EncodingUTF8,  EncodingUTF16,    EncodingASCII,
                                           EncodingUTF32, EncodingMacRoman, EncodingWindowsLatin1};

class HostEncodingsFastPathsTest : public ::testing::TestWithParam<bool> {};  // malformed or not

TEST_P(HostEncodingsFastPathsTest, Utf8AndAsciiSourcesAgreeWithIcu) {
  Rng rng(GetParam() ? 8101 : 8102);
  for (int i = 0; i < kStringsPerKind; ++i) {
    const std::string bytes = RandomUtf8(rng, GetParam());
    ExpectSameAsIcu(bytes, EncodingUTF8, kAllTargets);
    ExpectSameAsIcu(bytes, EncodingASCII, kAllTargets);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

TEST_P(HostEncodingsFastPathsTest, Utf16SourcesAgreeWithIcu) {
  if constexpr (std::endian::native != std::endian::little) GTEST_SKIP() << "little-endian units";
  Rng rng(GetParam() ? 16101 : 16102);
  for (int i = 0; i < kStringsPerKind; ++i) {
    ExpectSameAsIcu(RandomUtf16(rng, GetParam()), EncodingUTF16, kAllTargets);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// Text with no ASCII runs, mostly two- and three-byte characters with a four-byte
// one now and then, at lengths around the kernels' blocks (32 bytes of UTF-8, 16
// units of UTF-16, and the bytes a block reads past its end), whole and with one
// byte or unit broken at a random place: a block that misjudges where a sequence
// ends, or takes a broken one, shows here.
TEST(HostEncodingsKernelsTest, MixedTextAroundBlockSizesAgreesWithIcu) {
  if constexpr (std::endian::native != std::endian::little) GTEST_SKIP() << "little-endian units";
  Rng rng(3232);
  const auto character = [&] {
    const size_t roll = Uniform(rng, 0, 9);
    if (roll == 0) return static_cast<char32_t>(Uniform(rng, 0x20, 0x7E));
    if (roll == 1) return CharacterOfLength(rng, 4);
    return CharacterOfLength(rng, roll < 6 ? 2 : 3);
  };
  static constexpr char kBrokenBytes[] = {'\x80', '\xBF', '\xC0', '\xC2', '\xE0', '\xED', '\xF0', '\xFF', 'a'};
  for (size_t length = 12; length <= 100; ++length) {
    for (int round = 0; round < 40; ++round) {
      std::string utf8;
      std::string utf16;
      while (utf8.size() < length) {
        const char32_t c = character();
        utf8 += Utf8Of(c);
        utf16 += Utf16Of(c);
      }
      ExpectSameAsIcu(utf8, EncodingUTF8, {EncodingUTF16, EncodingUTF8});
      ExpectSameAsIcu(utf16, EncodingUTF16, {EncodingUTF8, EncodingUTF16});
      utf8[Uniform(rng, 0, utf8.size() - 1)] = Pick(rng, kBrokenBytes);
      ExpectSameAsIcu(utf8, EncodingUTF8, {EncodingUTF16});
      const size_t unit = Uniform(rng, 0, utf16.size() / 2 - 1);
      const auto surrogate = static_cast<char32_t>(Uniform(rng, 0xD800, 0xDFFF));
      utf16[2 * unit] = static_cast<char>(surrogate & 0xFF);
      utf16[2 * unit + 1] = static_cast<char>(surrogate >> 8);
      ExpectSameAsIcu(utf16, EncodingUTF16, {EncodingUTF8});
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

// The cap holds the fast paths to the plain level, and lifting it gives the AVX2
// kernels back where the CPU has them and ZRV_SIMD_LEVEL allows them, so the runs
// above do test both. The suite runs this program with each level forced.
TEST(HostEncodingsKernelsTest, LevelCapSelectsTheKernels) {
  host::ScopedRuntimeSwitches restore;
  host::Runtime::CapConversionLevel(Level::kPlain);
  EXPECT_EQ(host::Runtime::ActiveConversionLevel(), Level::kPlain);
  host::Runtime::CapConversionLevel(Level::kAvx2);
  const char* forced = std::getenv("ZRV_SIMD_LEVEL");
  const bool held_down =
      forced != nullptr && (std::string_view(forced) == "scalar" || std::string_view(forced) == "sse2");
#if defined(__x86_64__) || defined(__i386__)
  const bool cpu_has_avx2 = __builtin_cpu_supports("avx2");
#else
  const bool cpu_has_avx2 = false;  // the host's conversion kernels are x86 code
#endif
  EXPECT_EQ(host::Runtime::ActiveConversionLevel(), cpu_has_avx2 && !held_down ? Level::kAvx2 : Level::kPlain);
}

// --- Single-byte sources ---

// Bytes of every value, in ASCII runs of every length around the 16-byte blocks
// and runs of bytes from 0x80 up, so that the tables' block paths and their
// byte-at-a-time tails both meet every byte.
std::string RandomSingleBytes(Rng& rng) {
  const size_t target = Uniform(rng, 0, kMaxLength);
  std::string out;
  while (out.size() < target) {
    const bool ascii = Uniform(rng, 0, 1) == 0;
    const size_t run = Uniform(rng, 1, 40);
    for (size_t k = 0; k < run; ++k) out += ascii ? Byte(rng, 0x00, 0x7F) : Byte(rng, 0x80, 0xFF);
  }
  out.resize(target);
  return out;
}

// `in` copied out in `to` through "PluginGetStringData" with the fast paths on or
// off, as its encoding and bytes; the copy must end in four zero bytes and leave
// no reference behind once disposed of.
std::string CopyThroughEntry(const StringRef& in, uint32_t to, bool fast) {
  auto get = EntryOf<PluginGetStringDataProc>("PluginGetStringData");
  auto dispose = EntryOf<PluginDisposeStringDataProc>("PluginDisposeStringData");
  host::Runtime::SetFastConversions(fast);
  const int64_t before = host::Runtime::LiveReferences();
  REALstringData copy{};
  if (!get(in.get(), to, &copy)) return "no copy";
  const std::string bytes(static_cast<const char*>(copy.data), static_cast<size_t>(copy.length));
  EXPECT_EQ(std::string(static_cast<const char*>(copy.data) + copy.length, 4), std::string(4, '\0'));
  dispose(&copy);
  EXPECT_EQ(host::Runtime::LiveReferences(), before) << "a copy left behind";
  return host::EncodingName(copy.encoding) + " " + Hex(bytes);
}

// Raw bytes, Mac OS Roman, Windows Latin 1 and ASCII into UTF-8, UTF-16, UTF-32
// and ASCII go byte by byte through tables taken from ICU, into new strings and
// into string-data copies; every byte value, in runs and alone, must come out as
// ICU's whole-string conversion gives it.
TEST(HostEncodingsSingleByteTest, SingleByteSourcesAgreeWithIcu) {
  host::ScopedRuntimeSwitches restore;
  Rng rng(1252);
  constexpr uint32_t kSources[] = {EncodingNone, EncodingMacRoman, EncodingWindowsLatin1, EncodingASCII};
  for (int i = 0; i < kStringsPerKind / 3; ++i) {
    const std::string bytes = RandomSingleBytes(rng);
    for (const uint32_t from : kSources) {
      ExpectSameAsIcu(bytes, from, kAllTargets);
      const StringRef in = host::MakeString(bytes, from);
      for (const uint32_t to : kAllTargets) {
        const std::string icu = CopyThroughEntry(in, to, false);
        for (const Level level : kLevels) {
          host::Runtime::CapConversionLevel(level);
          ASSERT_EQ(CopyThroughEntry(in, to, true), icu)
              << LevelName(level) << ": " << host::EncodingName(from) << " " << Hex(bytes) << " -> "
              << host::EncodingName(to);
        }
      }
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

// Every single byte on its own, from every single-byte source into every target.
TEST(HostEncodingsSingleByteTest, EveryByteAloneAgreesWithIcu) {
  constexpr uint32_t kSources[] = {EncodingNone, EncodingMacRoman, EncodingWindowsLatin1, EncodingASCII};
  for (unsigned b = 0; b < 256; ++b) {
    for (const uint32_t from : kSources) ExpectSameAsIcu(std::string(1, static_cast<char>(b)), from, kAllTargets);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

std::string KindName(const ::testing::TestParamInfo<bool>& kind) {
  return kind.param ? "Malformed" : "WellFormed";
}
INSTANTIATE_TEST_SUITE_P(, HostEncodingsFastPathsTest, ::testing::Values(false, true), KindName);

// The generators' well-formed strings must really be well-formed, or the runs above
// would send them all to ICU and prove nothing: UTF-8 to UTF-16 and back gives the
// same bytes, which it cannot for a string with a substitution.
TEST(HostEncodingsGeneratorsTest, WellFormedStringsRoundTrip) {
  Rng rng(4242);
  for (int i = 0; i < 500; ++i) {
    const std::string utf8 = RandomUtf8(rng, false);
    const StringRef utf16 = host::Convert(host::MakeString(utf8, EncodingUTF8), EncodingUTF16);
    EXPECT_EQ(Hex(host::Convert(utf16, EncodingUTF8).bytes()), Hex(utf8));
    const std::string units = RandomUtf16(rng, false);
    const StringRef back = host::Convert(host::MakeString(units, EncodingUTF16), EncodingUTF8);
    EXPECT_EQ(Hex(host::Convert(back, EncodingUTF16).bytes()), Hex(units));
  }
}

}  // namespace
}  // namespace zrv::testing
