// The URL codec on 16 MiB inputs, called through the host.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "bench_support.h"

namespace zrv::bench {
namespace {

void BM_UrlEncode_RandomBytes(benchmark::State& state) {
  // The 0 turns the form style off. The rate counts raw input bytes, though an escaped byte
  // becomes three characters, as in %FF.
  RunCall(state, "EncodingToURLZRV", {RawString(RandomInput()), 0}, RandomInput().size());
}
BENCHMARK(BM_UrlEncode_RandomBytes)->Unit(benchmark::kMillisecond);

void BM_UrlEncode_AsciiText(benchmark::State& state) {
  RunCall(state, "EncodingToURLZRV", {RawString(AsciiInput()), 0}, AsciiInput().size());
}
BENCHMARK(BM_UrlEncode_AsciiText)->Unit(benchmark::kMillisecond);

// Form data: spaces written as "+".
void BM_UrlEncode_FormData(benchmark::State& state) {
  // Only this flag differs from BM_UrlEncode_AsciiText, so the gap between the two figures is the
  // effect of the form style.
  RunCall(state, "EncodingToURLZRV", {RawString(AsciiInput()), 1}, AsciiInput().size());
}
BENCHMARK(BM_UrlEncode_FormData)->Unit(benchmark::kMillisecond);

void BM_UrlDecode_RandomBytes(benchmark::State& state) {
  const host::StringRef encoded = CallForString("EncodingToURLZRV", {RawString(RandomInput()), 0});
  // The encoded length depends on how many bytes needed escaping, so it is taken from the string
  // itself. The rate is therefore per encoded byte, not per original byte.
  RunCall(state, "DecodingFromURLZRV", {encoded, 0}, encoded.bytes().size());
}
BENCHMARK(BM_UrlDecode_RandomBytes)->Unit(benchmark::kMillisecond);

void BM_UrlDecode_AsciiText(benchmark::State& state) {
  // The flag must be the same in both calls: text encoded with 1 holds "+" for its blanks, and
  // only a form-style decoder turns those back.
  const host::StringRef encoded = CallForString("EncodingToURLZRV", {RawString(AsciiInput()), 1});
  RunCall(state, "DecodingFromURLZRV", {encoded, 1}, encoded.bytes().size());
}
BENCHMARK(BM_UrlDecode_AsciiText)->Unit(benchmark::kMillisecond);

// Random bytes of 64 bytes to 64 MiB (to 640 MiB for the encoder) and their encoding.

void BM_UrlEncode_RandomBytesBySize(benchmark::State& state) {
  const std::string input = RandomBytes(static_cast<size_t>(state.range(0)));
  RunCall(state, "EncodingToURLZRV", {RawString(input), 0}, input.size());
}
BENCHMARK(BM_UrlEncode_RandomBytesBySize)->Apply(BySizes);
// The encoder takes no input whose encoding could pass a host string's 2^31 - 1
// bytes (three bytes for each): 640 MiB is the largest size of the series.
BENCHMARK(BM_UrlEncode_RandomBytesBySize)
    ->ArgName("bytes")
    ->Arg(int64_t{256} << 20)
    ->Arg(int64_t{512} << 20)
    ->Arg(int64_t{640} << 20)
    ->Unit(benchmark::kMicrosecond);

void BM_UrlDecode_RandomBytesBySize(benchmark::State& state) {
  const std::string input = RandomBytes(static_cast<size_t>(state.range(0)));
  const host::StringRef encoded = CallForString("EncodingToURLZRV", {RawString(input), 0});
  RunCall(state, "DecodingFromURLZRV", {encoded, 0}, encoded.bytes().size());
}
BENCHMARK(BM_UrlDecode_RandomBytesBySize)->Apply(BySizes);

// Raw noise as "encoded" text: stray "%" and non-digits, the lenient path.
void BM_UrlDecode_Invalid(benchmark::State& state) {
  // With the flag at 1, a "+" that turns up in the noise is read in form style as well.
  RunCall(state, "DecodingFromURLZRV", {RawString(RandomInput()), 1}, RandomInput().size());
}
BENCHMARK(BM_UrlDecode_Invalid)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zrv::bench
