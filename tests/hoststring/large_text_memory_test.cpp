// The memory a text function holds at most, measured on zrv reading a large file of
// raw bytes (which text functions read as Mac OS Roman): its peak resident memory,
// less that of the same call on a one-byte file, must stay within what the call
// cannot do without (the input, the text form it reads, its working output and the
// result) and a small margin. A view that keeps a copy it no longer needs, a
// conversion that holds a whole intermediate UTF-16 form or a buffer grown past
// need, or a result built while its source form is still held, each shows here as
// tens of MiB over the bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "address_sanitizer.h"
#include "child_process.h"

namespace {

namespace fs = std::filesystem;

constexpr int64_t kMiB = int64_t{1} << 20;
// The input: large enough that a copy of it stands far above the noise of the
// process's own memory and the 2 MiB pages its blocks are filled in, and larger
// than the 256 MiB of released mappings that the host and the plug-in each keep
// for a later call, which would otherwise hide a copy released early behind the
// same memory kept.
constexpr int64_t kInputBytes = 257 * kMiB;
// What rounding to huge pages, the C library's arenas and the pieces of a
// conversion may add to a call beyond the memory it needs.
constexpr int64_t kMargin = 20 * kMiB;

struct ZrvRun {
  int64_t peak_bytes = 0;    // the child's peak resident memory
  int64_t output_bytes = 0;  // what it printed
  int status = -1;
};

class LargeTextMemoryTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string pattern = (fs::path(::testing::TempDir()) / "zrv_large_text_memory_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = new fs::path(pattern);
  }
  static void TearDownTestSuite() {
    if (dir_ == nullptr) return;
    std::error_code ignored;
    fs::remove_all(*dir_, ignored);
    delete dir_;
    dir_ = nullptr;
  }

  static void WriteInputs() {
    // Every byte value, as raw bytes are read: half of them take two or three
    // bytes in UTF-8, and no run of them is all ASCII for long. The children are
    // forked from this process, which gives the bytes back before any of them.
    std::mt19937_64 rng(6464);
    std::string bytes(static_cast<size_t>(kInputBytes), '\0');
    for (size_t i = 0; i < bytes.size(); i += 8) {
      const uint64_t word = rng();
      std::memcpy(bytes.data() + i, &word, sizeof word);
    }
    std::ofstream(*dir_ / "large", std::ios::binary) << bytes;
    std::ofstream(*dir_ / "small", std::ios::binary) << bytes.substr(0, 1);
  }

  static std::string Large() { return "file:" + (*dir_ / "large").string(); }
  static std::string Small() { return "file:" + (*dir_ / "small").string(); }

  // Runs `zrv call ARGS` with its output in a file, and measures it.
  static ZrvRun Zrv(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {ZRV_PATH, "call"};
    argv.insert(argv.end(), args.begin(), args.end());
    zrv::testing::ChildOptions options;
    options.read_output = false;  // hundreds of MiB: only its size counts
    const zrv::testing::ChildOutcome child = zrv::testing::RunChild(zrv::testing::BuiltProgram(argv), *dir_, options);
    ZrvRun run;
    run.status = child.status;
    run.peak_bytes = child.peak_bytes;
    run.output_bytes = static_cast<int64_t>(child.out_bytes);
    return run;
  }

  static fs::path* dir_;
};

fs::path* LargeTextMemoryTest::dir_ = nullptr;

// The sizes a bound is made of, in bytes.
struct Sizes {
  int64_t input;   // the raw bytes
  int64_t utf8;    // their UTF-8 form (the Mac OS Roman text)
  int64_t result;  // what the call printed
};

struct Case {
  std::vector<std::string> args;  // "LARGE" stands for the large file
  const char* held;               // what the bound allows, for the message
  std::function<int64_t(const Sizes&)> bound;
};

TEST_F(LargeTextMemoryTest, TextFunctionsHoldOnlyWhatTheyNeed) {
#ifdef ZRV_TEST_ASAN
  GTEST_SKIP() << "AddressSanitizer's shadow and quarantine hold memory of their own";
#endif
  WriteInputs();
  const ZrvRun text = Zrv({"NativeStringZRV", Large()});
  ASSERT_EQ(text.status, 0);
  const int64_t n = kInputBytes;
  const Case cases[] = {
      // The ASCII form, the builder's block and the result: the view goes first.
      {{"SQLReplaceBooleanZRV", "LARGE"}, "input, ASCII form, result", [](const Sizes& s) { return s.input + s.input + s.result; }},
      // The UTF-16 result only: written straight into its string.
      {{"UnicodeStringZRV", "LARGE"}, "input, result", [](const Sizes& s) { return s.input + s.result; }},
      {{"NativeStringZRV", "LARGE"}, "input, result", [](const Sizes& s) { return s.input + s.result; }},
      // The Mac OS Roman copy lives only while the host converts it.
      {{"StrCompCharactersZRV", "LARGE", "A"}, "input, Mac OS Roman copy, UTF-8 form",
       [](const Sizes& s) { return s.input + s.input + s.utf8; }},
      {{"RemoveHTMLTagsZRV", "LARGE"}, "input, the larger of copy + form, form + result, 2 x result",
       [](const Sizes& s) { return s.input + std::max({s.input + s.utf8, s.utf8 + s.result, 2 * s.result}); }},
      // UTF-16 form, the builder's units and the host's UTF-16 string of them; the
      // form goes before the result is built.
      {{"DecodingFromHTMLZRV", "LARGE"}, "input, 2 x UTF-16 of the input", [](const Sizes& s) { return s.input + 4 * s.input; }},
      // UTF-16 form and the block of at most a byte per unit.
      {{"EncodingToCP1252ZRV", "LARGE"}, "input, UTF-16 form, block", [](const Sizes& s) { return s.input + 2 * s.input + s.input; }},
  };
  for (const Case& c : cases) {
    std::vector<std::string> large = c.args;
    std::vector<std::string> small = c.args;
    for (std::string& a : large) if (a == "LARGE") a = Large();
    for (std::string& a : small) if (a == "LARGE") a = Small();
    const ZrvRun base = Zrv(small);
    const ZrvRun run = Zrv(large);
    ASSERT_EQ(run.status, 0) << c.args[0];
    const Sizes sizes{n, text.output_bytes, run.output_bytes};
    const int64_t bound = c.bound(sizes) + kMargin;
    EXPECT_LE(run.peak_bytes - base.peak_bytes, bound)
        << c.args[0] << " held " << (run.peak_bytes - base.peak_bytes) / kMiB << " MiB; " << c.held << " are "
        << c.bound(sizes) / kMiB << " MiB (input " << n / kMiB << " MiB, UTF-8 form " << sizes.utf8 / kMiB
        << " MiB, result " << sizes.result / kMiB << " MiB)";
  }
}

}  // namespace
