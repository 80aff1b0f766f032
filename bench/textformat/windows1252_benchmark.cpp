// The WHATWG Windows-1252 codec on 16 MiB inputs, called through the host. The
// encoder reads UTF-8 text in place; the decoder reads bytes and writes UTF-8.
// Figures are bytes of input per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "bench_support.h"

namespace zrv::bench {
namespace {

// UTF-8 words of Latin, Greek and emoji among plain ASCII ones (or mixed.txt when
// supplied); Greek and emoji have no byte.
const std::string& MixedInput() {
  static const std::string text = [] {
    if (std::optional<std::string> supplied = SuppliedInput("mixed.txt")) return std::move(*supplied);
    return WordsText(
        {"the", "and", "text", "caf\u00e9", "na\u00efve", "Stra\u00dfe", "\u00fcber", "\u00e0 la",
         "\u00c5ngstr\u00f6m", "\u03ba\u03b1\u03bb\u03b7\u03bc\u03ad\u03c1\u03b1", "\u03b1\u03b2\u03b3", "\U0001F600",
         "\u20ac5", "\u201cquoted\u201d", "data", "value"},
        20261231);
  }();
  return text;
}

// Western text only: Latin letters and Windows' punctuation, every character with a byte.
const std::string& WesternInput() {
  static const std::string text =
      WordsText({"the", "and", "text", "caf\u00e9", "na\u00efve", "Stra\u00dfe", "\u00fcber", "\u00e0 la", "\u20ac5",
                 "\u201cquoted\u201d", "it\u2019s", "data", "value"},
                20261232);
  return text;
}

void BM_EncodingToWindows1252_Mixed(benchmark::State& state) {
  RunCall(state, "EncodingToWindows1252ZRV", {Utf8String(MixedInput()), static_cast<int32_t>(state.range(0))},
          MixedInput().size());
}
BENCHMARK(BM_EncodingToWindows1252_Mixed)->ArgName("unmappable")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_EncodingToWindows1252_Western(benchmark::State& state) {
  RunCall(state, "EncodingToWindows1252ZRV", {Utf8String(WesternInput()), 0}, WesternInput().size());
}
BENCHMARK(BM_EncodingToWindows1252_Western)->Unit(benchmark::kMillisecond);

void BM_EncodingToWindows1252_AsciiText(benchmark::State& state) {
  RunCall(state, "EncodingToWindows1252ZRV", {Utf8String(AsciiInput()), 0}, AsciiInput().size());
}
BENCHMARK(BM_EncodingToWindows1252_AsciiText)->Unit(benchmark::kMillisecond);

// The encoder's bytes of the mixed input (mixed.cp1252 when supplied: the same bytes).
const host::StringRef& EncodedMixed() {
  static const host::StringRef encoded = [] {
    if (std::optional<std::string> supplied = SuppliedInput("mixed.cp1252")) return RawString(*supplied);
    return CallForString("EncodingToWindows1252ZRV", {Utf8String(MixedInput()), 0});
  }();
  return encoded;
}

void BM_DecodingFromWindows1252_EncodedMixed(benchmark::State& state) {
  RunCall(state, "DecodingFromWindows1252ZRV", {EncodedMixed()}, EncodedMixed().bytes().size());
}
BENCHMARK(BM_DecodingFromWindows1252_EncodedMixed)->Unit(benchmark::kMillisecond);

void BM_DecodingFromWindows1252_EncodedWestern(benchmark::State& state) {
  static const host::StringRef encoded = CallForString("EncodingToWindows1252ZRV", {Utf8String(WesternInput()), 0});
  RunCall(state, "DecodingFromWindows1252ZRV", {encoded}, encoded.bytes().size());
}
BENCHMARK(BM_DecodingFromWindows1252_EncodedWestern)->Unit(benchmark::kMillisecond);

// Every byte value about equally often: the slowest mix for the decoder.
void BM_DecodingFromWindows1252_RandomBytes(benchmark::State& state) {
  RunCall(state, "DecodingFromWindows1252ZRV", {RawString(RandomInput())}, RandomInput().size());
}
BENCHMARK(BM_DecodingFromWindows1252_RandomBytes)->Unit(benchmark::kMillisecond);

std::string MixedOfSize(size_t size) {
  std::string out;
  while (out.size() < size) out += MixedInput().substr(0, size - out.size());
  return out;
}

void BM_EncodingToWindows1252_MixedBySize(benchmark::State& state) {
  const std::string input = MixedOfSize(static_cast<size_t>(state.range(0)));
  RunCall(state, "EncodingToWindows1252ZRV", {Utf8String(input), 0}, input.size());
}
BENCHMARK(BM_EncodingToWindows1252_MixedBySize)->Apply(BySizes);

void BM_DecodingFromWindows1252_EncodedMixedBySize(benchmark::State& state) {
  const host::StringRef encoded =
      CallForString("EncodingToWindows1252ZRV", {Utf8String(MixedOfSize(static_cast<size_t>(state.range(0)))), 0});
  RunCall(state, "DecodingFromWindows1252ZRV", {encoded}, encoded.bytes().size());
}
BENCHMARK(BM_DecodingFromWindows1252_EncodedMixedBySize)->Apply(BySizes);

}  // namespace
}  // namespace zrv::bench
