// The URL codec on 16 MiB inputs, called through the host.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_support.h"

namespace zrv::bench {
namespace {

const std::string& Random() {
  static const std::string bytes = RandomBytes(kInputBytes);
  return bytes;
}
const std::string& Ascii() {
  static const std::string text = AsciiText(kInputBytes);
  return text;
}

void BM_UrlEncode_RandomBytes(benchmark::State& state) {
  RunCall(state, "EncodingToURLZRV", {RawString(Random()), 0}, Random().size());
}
BENCHMARK(BM_UrlEncode_RandomBytes)->Unit(benchmark::kMillisecond);

void BM_UrlEncode_AsciiText(benchmark::State& state) {
  RunCall(state, "EncodingToURLZRV", {RawString(Ascii()), 0}, Ascii().size());
}
BENCHMARK(BM_UrlEncode_AsciiText)->Unit(benchmark::kMillisecond);

// Form data: spaces written as "+".
void BM_UrlEncode_FormData(benchmark::State& state) {
  RunCall(state, "EncodingToURLZRV", {RawString(Ascii()), 1}, Ascii().size());
}
BENCHMARK(BM_UrlEncode_FormData)->Unit(benchmark::kMillisecond);

void BM_UrlDecode_RandomBytes(benchmark::State& state) {
  const host::StringRef encoded = CallForString("EncodingToURLZRV", {RawString(Random()), 0});
  RunCall(state, "DecodingFromURLZRV", {encoded, 0}, encoded.bytes().size());
}
BENCHMARK(BM_UrlDecode_RandomBytes)->Unit(benchmark::kMillisecond);

void BM_UrlDecode_AsciiText(benchmark::State& state) {
  const host::StringRef encoded = CallForString("EncodingToURLZRV", {RawString(Ascii()), 1});
  RunCall(state, "DecodingFromURLZRV", {encoded, 1}, encoded.bytes().size());
}
BENCHMARK(BM_UrlDecode_AsciiText)->Unit(benchmark::kMillisecond);

// Raw noise as "encoded" text: stray "%" and non-digits, the lenient path.
void BM_UrlDecode_Invalid(benchmark::State& state) {
  RunCall(state, "DecodingFromURLZRV", {RawString(Random()), 1}, Random().size());
}
BENCHMARK(BM_UrlDecode_Invalid)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zrv::bench
