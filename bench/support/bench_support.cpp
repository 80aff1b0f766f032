/*
 * Builds the benchmarks' inputs and times plug-in calls through the host. An input function looks
 * for a supplied file first, generates seeded text or bytes otherwise, and keeps the result in a
 * function-local static, so the work happens on first use and later calls return the same string.
 * RunCall takes ready arguments, resolves the function and times only the calls; CallForString
 * makes one untimed call whose output feeds a later loop. Both go through the one plug-in that
 * SharedPlugin holds.
 */
#include "bench_support.h"

#include <malloc.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <variant>

namespace zrv::bench {
namespace {

// A fixed seed: runs compare the same bytes.
constexpr uint32_t kSeed = 0x5eed2024;

// The figures that count are those of the C library's default heap, which zrv and
// an untuned host run with. ZRV_BENCH_KEEP_HEAP=1 shows beside them what a host that
// keeps the memory it frees sees: glibc otherwise hands large buffers back to the
// kernel when they are freed, and each iteration pays the page faults of mapping
// them anew.
const bool kHeapKept = [] {
  const char* keep = std::getenv("ZRV_BENCH_KEEP_HEAP");
  // Unset, empty or starting with 0 leaves the heap as it is: "0" and "01" both mean off, "1"
  // means on.
  if (keep == nullptr || *keep == '\0' || *keep == '0') return false;
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  return true;
}();

}  // namespace

const host::Plugin& SharedPlugin() {
  static const std::unique_ptr<host::Plugin> plugin = host::Plugin::Load(ZRV_PLUGIN_PATH);
  return *plugin;
}

std::string RandomBytes(size_t length) {
  std::mt19937_64 rng(kSeed);
  std::string out(length, '\0');
  size_t i = 0;
  while (i < length) {
    uint64_t word = rng();
    // Each draw yields eight bytes, lowest first, whatever the machine's byte order; a length of
    // 13 takes two draws and uses five bytes of the second.
    for (int k = 0; k < 8 && i < length; ++k, word >>= 8) out[i++] = static_cast<char>(word & 0xFF);
  }
  return out;
}

// Needs at least one word, since the distribution's upper bound is the list size less one.
std::string WordsText(std::initializer_list<std::string_view> words, uint32_t seed) {
  const std::vector<std::string_view> list(words);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<size_t> word(0, list.size() - 1);
  std::string out;
  while (true) {
    const std::string_view w = list[word(rng)];
    // Stops at the first word that does not fit, without trying a shorter one: with 4 bytes left
    // "the" and its space go in, "text" ends the loop. No UTF-8 sequence is ever cut.
    if (out.size() + w.size() + 1 > kInputBytes) break;
    out += w;
    out += ' ';
  }
  return out;
}

std::string AsciiText(size_t length) {
  static constexpr std::string_view kLetters = "etaoinshrdlucmfwypvbgkjqxz";
  static constexpr std::string_view kPunctuation = ".,;:!?'-()";
  std::mt19937 rng(kSeed);
  std::geometric_distribution<int> letter_rank(0.18);
  std::uniform_int_distribution<int> word_length(1, 9);
  std::uniform_int_distribution<int> percent(0, 99);
  std::string out;
  out.reserve(length + 16);
  size_t line = 0;
  while (out.size() < length) {
    const int n = word_length(rng);
    for (int k = 0; k < n; ++k) {
      // Low ranks are the likeliest: about 18% of draws give 'e' and 15% 't'. The rare rank of 26
      // or more wraps round to the start.
      const auto rank = static_cast<size_t>(letter_rank(rng)) % kLetters.size();
      char c = kLetters[rank];
      if (k == 0 && percent(rng) < 10) c = static_cast<char>(c - 'a' + 'A');
      if (percent(rng) < 2) c = static_cast<char>('0' + percent(rng) % 10);
      out += c;
    }
    if (percent(rng) < 12) out += kPunctuation[static_cast<size_t>(percent(rng)) % kPunctuation.size()];
    // Counts the word and its separator but not punctuation, so a break comes at a count between
    // 70 and 79.
    line += static_cast<size_t>(n) + 1;
    if (line >= 70) {
      out += '\n';
      line = 0;
    } else {
      out += ' ';
    }
  }
  // The last word can overshoot by up to 10 bytes, within the 16 reserved; ASCII can be cut
  // anywhere.
  out.resize(length);
  return out;
}

std::optional<std::string> SuppliedInput(std::string_view name) {
  const char* folder = std::getenv("ZRV_BENCH_INPUTS");
  if (folder == nullptr || *folder == '\0') return std::nullopt;
  const std::string path = std::string(folder) + "/" + std::string(name);
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "ZRV_BENCH_INPUTS: cannot read %s\n", path.c_str());
    std::exit(1);
  }
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

const std::string& RandomInput() {
  static const std::string bytes = [] {
    // The move matters: returning *supplied alone would copy the whole input.
    if (std::optional<std::string> supplied = SuppliedInput("random.bin")) return std::move(*supplied);
    return RandomBytes(kInputBytes);
  }();
  return bytes;
}

void BySizes(benchmark::internal::Benchmark* b) {
  b->ArgName("bytes");
  for (const int64_t bytes : {int64_t{64}, int64_t{1} << 10, int64_t{4} << 10, int64_t{64} << 10, int64_t{1} << 20,
                              int64_t{4} << 20, int64_t{16} << 20, int64_t{64} << 20}) {
    b->Arg(bytes);
  }
  b->Unit(benchmark::kMicrosecond);
}

void ByLargeSizes(benchmark::internal::Benchmark* b) {
  // Hex doubles the length: 1023 MiB gives 2,145,386,496 bytes, under 2,147,483,647, while 1024
  // MiB would give exactly 2^31.
  b->ArgName("bytes")->Arg(int64_t{256} << 20)->Arg(int64_t{512} << 20)->Arg(int64_t{1023} << 20);
}

const std::string& AsciiInput() {
  static const std::string text = [] {
    if (std::optional<std::string> supplied = SuppliedInput("ascii.txt")) return std::move(*supplied);
    return AsciiText(kInputBytes);
  }();
  return text;
}

host::StringRef RawString(std::string_view bytes) { return host::MakeString(bytes, EncodingNone); }

host::StringRef Utf8String(std::string_view text) { return host::MakeString(text, EncodingUTF8); }

host::StringRef CallForString(std::string_view name, const std::vector<host::Value>& args) {
  host::CallResult result = SharedPlugin().Call(name, args);
  auto* s = std::get_if<host::StringRef>(&result.value);
  if (s == nullptr || s->is_nil()) {
    std::fprintf(stderr, "%.*s gave no string to benchmark with\n", static_cast<int>(name.size()),
                 name.data());
    std::abort();
  }
  // s points into the local result, so the string is moved out before result is destroyed.
  return std::move(*s);
}

void RunCall(benchmark::State& state, std::string_view name, const std::vector<host::Value>& args,
             size_t input_bytes) {
  const host::Plugin& plugin = SharedPlugin();
  // Resolved once, as the host binds a call site once.
  const host::Method& method = plugin.Resolve(name, args.size());
  for (auto _ : state) {
    // The result is released at the end of each pass, so freeing it is part of the measured time.
    host::CallResult result = plugin.Call(method, args);
    // A call that ran out of memory or raised returns early: its time is no figure.
    if (result.out_of_memory || result.exception) [[unlikely]] {
      state.SkipWithError(result.out_of_memory ? "the call ran out of memory" : "the call raised");
      // SkipWithError does not leave the loop by itself.
      break;
    }
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input_bytes));
}

}  // namespace zrv::bench
