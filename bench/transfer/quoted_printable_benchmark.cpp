// The quoted-printable codec on 16 MiB inputs, called through the host.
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

// Mostly escapes: the output block grows many times.
void BM_QuotedPrintableEncode_RandomBytes(benchmark::State& state) {
  RunCall(state, "EncodingToQuotedPrintableZRV", {RawString(Random())}, Random().size());
}
BENCHMARK(BM_QuotedPrintableEncode_RandomBytes)->Unit(benchmark::kMillisecond);

// Mostly runs of printable bytes: the fast path.
void BM_QuotedPrintableEncode_AsciiText(benchmark::State& state) {
  RunCall(state, "EncodingToQuotedPrintableZRV", {RawString(Ascii())}, Ascii().size());
}
BENCHMARK(BM_QuotedPrintableEncode_AsciiText)->Unit(benchmark::kMillisecond);

void BM_QuotedPrintableDecode_RandomBytes(benchmark::State& state) {
  const host::StringRef encoded = CallForString("EncodingToQuotedPrintableZRV", {RawString(Random())});
  RunCall(state, "DecodingFromQuotedPrintableZRV", {encoded}, encoded.bytes().size());
}
BENCHMARK(BM_QuotedPrintableDecode_RandomBytes)->Unit(benchmark::kMillisecond);

void BM_QuotedPrintableDecode_AsciiText(benchmark::State& state) {
  const host::StringRef encoded = CallForString("EncodingToQuotedPrintableZRV", {RawString(Ascii())});
  RunCall(state, "DecodingFromQuotedPrintableZRV", {encoded}, encoded.bytes().size());
}
BENCHMARK(BM_QuotedPrintableDecode_AsciiText)->Unit(benchmark::kMillisecond);

// Raw noise as "encoded" text: stray "=", bad escapes, the lenient path.
void BM_QuotedPrintableDecode_Invalid(benchmark::State& state) {
  RunCall(state, "DecodingFromQuotedPrintableZRV", {RawString(Random())}, Random().size());
}
BENCHMARK(BM_QuotedPrintableDecode_Invalid)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zrv::bench
