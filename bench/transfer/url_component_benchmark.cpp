// The URL component codec on 16 MiB inputs, called through the host: mixed UTF-8
// text in each form, random bytes, and the decoder and the offset scan on the
// encoded text. Figures are bytes of input per second.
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
// supplied), as the Windows-1252 benchmarks read it.
const std::string& MixedInput() {
  static const std::string text = [] {
    if (std::optional<std::string> supplied = SuppliedInput("mixed.txt")) return std::move(*supplied);
    return WordsText(
        {"the", "and", "text", "caf\u00e9", "na\u00efve", "Stra\u00dfe", "\u00fcber", "\u00e0 la",
         "\u03ba\u03b1\u03bb\u03b7\u03bc\u03ad\u03c1\u03b1", "\U0001F600", "\u20ac5", "\u201cquoted\u201d", "data",
         "value", "x=1&y=2", "(note)"},
        20261231);
  }();
  return text;
}

void BM_UrlComponentEncode_Mixed(benchmark::State& state) {
  RunCall(state, "EncodingToURLComponentZRV", {Utf8String(MixedInput()), static_cast<int32_t>(state.range(0))},
          MixedInput().size());
}
BENCHMARK(BM_UrlComponentEncode_Mixed)->ArgName("form")->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_UrlComponentEncode_AsciiText(benchmark::State& state) {
  RunCall(state, "EncodingToURLComponentZRV", {Utf8String(AsciiInput()), 0}, AsciiInput().size());
}
BENCHMARK(BM_UrlComponentEncode_AsciiText)->Unit(benchmark::kMillisecond);

void BM_UrlComponentEncode_RandomBytes(benchmark::State& state) {
  RunCall(state, "EncodingToURLComponentZRV", {RawString(RandomInput()), 0}, RandomInput().size());
}
BENCHMARK(BM_UrlComponentEncode_RandomBytes)->Unit(benchmark::kMillisecond);

// The form-0 text of the mixed input (mixed.url when supplied).
const host::StringRef& EncodedMixed() {
  static const host::StringRef encoded = [] {
    if (std::optional<std::string> supplied = SuppliedInput("mixed.url")) return Utf8String(*supplied);
    return CallForString("EncodingToURLComponentZRV", {Utf8String(MixedInput()), 0});
  }();
  return encoded;
}

void BM_UrlStrictDecode_EncodedMixed(benchmark::State& state) {
  RunCall(state, "DecodingFromURLStrictZRV", {EncodedMixed(), false}, EncodedMixed().bytes().size());
}
BENCHMARK(BM_UrlStrictDecode_EncodedMixed)->Unit(benchmark::kMillisecond);

// The form encoding of ASCII prose: every space a "+", few escapes.
void BM_UrlStrictDecode_FormData(benchmark::State& state) {
  static const host::StringRef encoded = CallForString("EncodingToURLComponentZRV", {Utf8String(AsciiInput()), 2});
  RunCall(state, "DecodingFromURLStrictZRV", {encoded, true}, encoded.bytes().size());
}
BENCHMARK(BM_UrlStrictDecode_FormData)->Unit(benchmark::kMillisecond);

void BM_UrlMalformedOffset_EncodedMixed(benchmark::State& state) {
  RunCall(state, "URLMalformedOffsetZRV", {EncodedMixed()}, EncodedMixed().bytes().size());
}
BENCHMARK(BM_UrlMalformedOffset_EncodedMixed)->Unit(benchmark::kMillisecond);

// Mixed text of 64 bytes to 64 MiB (cut from a repeated mixed input), form 0.
std::string MixedOfSize(size_t size) {
  std::string out;
  while (out.size() < size) out += MixedInput().substr(0, size - out.size());
  return out;
}

void BM_UrlComponentEncode_MixedBySize(benchmark::State& state) {
  const std::string input = MixedOfSize(static_cast<size_t>(state.range(0)));
  RunCall(state, "EncodingToURLComponentZRV", {Utf8String(input), 0}, input.size());
}
BENCHMARK(BM_UrlComponentEncode_MixedBySize)->Apply(BySizes);

void BM_UrlStrictDecode_EncodedMixedBySize(benchmark::State& state) {
  const host::StringRef encoded = CallForString(
      "EncodingToURLComponentZRV", {Utf8String(MixedOfSize(static_cast<size_t>(state.range(0)))), 0});
  RunCall(state, "DecodingFromURLStrictZRV", {encoded, false}, encoded.bytes().size());
}
BENCHMARK(BM_UrlStrictDecode_EncodedMixedBySize)->Apply(BySizes);

}  // namespace
}  // namespace zrv::bench
