// The quoted-printable codec on 16 MiB inputs (and random bytes of 64 bytes to 64 MiB),
// called through the host.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_support.h"

namespace zrv::bench {
namespace {

// Mostly escapes: the output block grows many times.
void BM_QuotedPrintableEncode_RandomBytes(benchmark::State& state) {
  RunCall(state, "EncodingToQuotedPrintableZRV", {RawString(RandomInput())}, RandomInput().size());
}
BENCHMARK(BM_QuotedPrintableEncode_RandomBytes)->Unit(benchmark::kMillisecond);

// Random bytes of 64 bytes to 64 MiB: the output is about three times the input and its
// block grows all the way, so the cost per byte stays flat only if growth is linear.
void BM_QuotedPrintableEncode_RandomBytesBySize(benchmark::State& state) {
  const std::string input = RandomBytes(static_cast<size_t>(state.range(0)));
  RunCall(state, "EncodingToQuotedPrintableZRV", {RawString(input)}, input.size());
}
BENCHMARK(BM_QuotedPrintableEncode_RandomBytesBySize)->Apply(BySizes);

// Mostly runs of printable bytes: the fast path.
void BM_QuotedPrintableEncode_AsciiText(benchmark::State& state) {
  RunCall(state, "EncodingToQuotedPrintableZRV", {RawString(AsciiInput())}, AsciiInput().size());
}
BENCHMARK(BM_QuotedPrintableEncode_AsciiText)->Unit(benchmark::kMillisecond);

void BM_QuotedPrintableDecode_RandomBytes(benchmark::State& state) {
  const host::StringRef encoded = CallForString("EncodingToQuotedPrintableZRV", {RawString(RandomInput())});
  RunCall(state, "DecodingFromQuotedPrintableZRV", {encoded}, encoded.bytes().size());
}
BENCHMARK(BM_QuotedPrintableDecode_RandomBytes)->Unit(benchmark::kMillisecond);

void BM_QuotedPrintableDecode_RandomBytesBySize(benchmark::State& state) {
  const std::string input = RandomBytes(static_cast<size_t>(state.range(0)));
  const host::StringRef encoded = CallForString("EncodingToQuotedPrintableZRV", {RawString(input)});
  RunCall(state, "DecodingFromQuotedPrintableZRV", {encoded}, encoded.bytes().size());
}
BENCHMARK(BM_QuotedPrintableDecode_RandomBytesBySize)->Apply(BySizes);

void BM_QuotedPrintableDecode_AsciiText(benchmark::State& state) {
  const host::StringRef encoded = CallForString("EncodingToQuotedPrintableZRV", {RawString(AsciiInput())});
  RunCall(state, "DecodingFromQuotedPrintableZRV", {encoded}, encoded.bytes().size());
}
BENCHMARK(BM_QuotedPrintableDecode_AsciiText)->Unit(benchmark::kMillisecond);

// Raw noise as "encoded" text: stray "=", bad escapes, the lenient path.
void BM_QuotedPrintableDecode_Invalid(benchmark::State& state) {
  RunCall(state, "DecodingFromQuotedPrintableZRV", {RawString(RandomInput())}, RandomInput().size());
}
BENCHMARK(BM_QuotedPrintableDecode_Invalid)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zrv::bench
