// The RFC 2045 quoted-printable rows on 16 MiB inputs and on 64 bytes, called
// through the host.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_support.h"

namespace zrv::bench {
namespace {

// Times an encoder, its decoder, a checker of encoded bodies and a random byte generator, each
// through RunCall, which gets the host function's name, its arguments and a byte count. Decoder
// and checker cases first build their input with one CallForString to the encoder named here,
// ahead of the RunCall that measures. Their byte count is the encoded length, so their figures are
// per encoded byte, not per original byte.
constexpr const char* kEncode = "EncodingToQuotedPrintableRFCZRV";

// Binary: mostly escapes, CR and LF among them.
void BM_QuotedPrintableRfcEncode_RandomBytes(benchmark::State& state) {
  RunCall(state, kEncode, {RawString(RandomInput()), int32_t{76}, int32_t{1}}, RandomInput().size());
}
BENCHMARK(BM_QuotedPrintableRfcEncode_RandomBytes)->Unit(benchmark::kMillisecond);

void BM_QuotedPrintableRfcEncode_AsciiText(benchmark::State& state) {
  // The last argument is 4 here but 1 for the random bytes, so the two encoder rows differ in
  // setting as well as in input.
  RunCall(state, kEncode, {RawString(AsciiInput()), int32_t{76}, int32_t{4}}, AsciiInput().size());
}
BENCHMARK(BM_QuotedPrintableRfcEncode_AsciiText)->Unit(benchmark::kMillisecond);

void BM_QuotedPrintableRfcEncode_64Bytes(benchmark::State& state) {
  const std::string input = RandomBytes(64);
  RunCall(state, kEncode, {RawString(input), int32_t{76}, int32_t{1}}, input.size());
}
// With no Unit given, the row is reported in the library's default, nanoseconds, which suits so
// small an input.
BENCHMARK(BM_QuotedPrintableRfcEncode_64Bytes);

void BM_QuotedPrintableRfcDecode_RandomBytes(benchmark::State& state) {
  const host::StringRef encoded = CallForString(kEncode, {RawString(RandomInput()), int32_t{76}, int32_t{1}});
  RunCall(state, "DecodingFromQuotedPrintableRFCZRV", {encoded}, encoded.bytes().size());
}
BENCHMARK(BM_QuotedPrintableRfcDecode_RandomBytes)->Unit(benchmark::kMillisecond);

void BM_QuotedPrintableRfcDecode_64Bytes(benchmark::State& state) {
  // The temporary from RandomBytes lives to the end of this full expression, so it outlasts the
  // call that reads it.
  const host::StringRef encoded = CallForString(kEncode, {RawString(RandomBytes(64)), int32_t{76}, int32_t{1}});
  RunCall(state, "DecodingFromQuotedPrintableRFCZRV", {encoded}, encoded.bytes().size());
}
BENCHMARK(BM_QuotedPrintableRfcDecode_64Bytes);

// A valid body: the checker finds nothing.
void BM_QuotedPrintableProblems_ValidBody(benchmark::State& state) {
  const host::StringRef encoded = CallForString(kEncode, {RawString(RandomInput()), int32_t{76}, int32_t{1}});
  // The 76 must match the one the body was encoded with, or the body may no longer count as valid.
  RunCall(state, "QuotedPrintableProblemsZRV", {encoded, int32_t{76}}, encoded.bytes().size());
}
BENCHMARK(BM_QuotedPrintableProblems_ValidBody)->Unit(benchmark::kMillisecond);

void BM_QuotedPrintableProblems_ValidText(benchmark::State& state) {
  const host::StringRef encoded = CallForString(kEncode, {RawString(AsciiInput()), int32_t{76}, int32_t{4}});
  RunCall(state, "QuotedPrintableProblemsZRV", {encoded, int32_t{76}}, encoded.bytes().size());
}
BENCHMARK(BM_QuotedPrintableProblems_ValidText)->Unit(benchmark::kMillisecond);

// Bytes 0..255 straight from the generator, and drawn from a 62-letter alphabet.
void BM_SecureRandomBytes(benchmark::State& state) {
  // The range is both the length asked for and the byte count, as there is no input to measure.
  RunCall(state, "SecureRandomBytesZRV", {static_cast<int32_t>(state.range(0)), host::Value(RawString(""))},
          static_cast<size_t>(state.range(0)));
}
// 16 << 20 is 16,777,216, well within the int32_t the argument is cast to; 2^31 or more would not
// fit.
BENCHMARK(BM_SecureRandomBytes)->Arg(64)->Arg(16 << 20);

void BM_SecureRandomBytes_Alphabet62(benchmark::State& state) {
  // 26 + 26 + 10 = 62 distinct letters, the number in the benchmark's name.
  const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  RunCall(state, "SecureRandomBytesZRV", {static_cast<int32_t>(state.range(0)), host::Value(RawString(letters))},
          static_cast<size_t>(state.range(0)));
}
BENCHMARK(BM_SecureRandomBytes_Alphabet62)->Arg(64)->Arg(16 << 20);

}  // namespace
}  // namespace zrv::bench
