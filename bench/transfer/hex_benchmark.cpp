// The hex codec and the hex dump on 16 MiB inputs, called through the host.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_support.h"

namespace zrv::bench {
namespace {

// The last argument to RunCall is the byte count behind the reported rate. Here it is the raw
// input, not the hex written, which is twice as long.
void BM_HexEncode_RandomBytes(benchmark::State& state) {
  RunCall(state, "EncodingToHexZRV", {RawString(RandomInput())}, RandomInput().size());
}
BENCHMARK(BM_HexEncode_RandomBytes)->Unit(benchmark::kMillisecond);

void BM_HexEncode_AsciiText(benchmark::State& state) {
  RunCall(state, "EncodingToHexZRV", {RawString(AsciiInput())}, AsciiInput().size());
}
BENCHMARK(BM_HexEncode_AsciiText)->Unit(benchmark::kMillisecond);

void BM_HexDecode_RandomBytes(benchmark::State& state) {
  // The hex is made by the host's own encoder before RunCall starts, so this setup is no part of
  // the measured decoding.
  const host::StringRef hex = CallForString("EncodingToHexZRV", {RawString(RandomInput())});
  // The rate counts hex digits, two for each original byte: 16 MiB of input gives 32 MiB of hex.
  // Halve the figure before comparing it with the encoder's.
  RunCall(state, "DecodingFromHexZRV", {hex}, hex.bytes().size());
}
BENCHMARK(BM_HexDecode_RandomBytes)->Unit(benchmark::kMillisecond);

void BM_HexDecode_AsciiText(benchmark::State& state) {
  const host::StringRef hex = CallForString("EncodingToHexZRV", {RawString(AsciiInput())});
  RunCall(state, "DecodingFromHexZRV", {hex}, hex.bytes().size());
}
BENCHMARK(BM_HexDecode_AsciiText)->Unit(benchmark::kMillisecond);

// Random bytes of 64 bytes to 64 MiB (to 1023 MiB for the encoder) and their hex.

void BM_HexEncode_RandomBytesBySize(benchmark::State& state) {
  const std::string input = RandomBytes(static_cast<size_t>(state.range(0)));
  RunCall(state, "EncodingToHexZRV", {RawString(input)}, input.size());
}
BENCHMARK(BM_HexEncode_RandomBytesBySize)->Apply(BySizes)->Apply(ByLargeSizes);

void BM_HexDecode_RandomBytesBySize(benchmark::State& state) {
  const std::string input = RandomBytes(static_cast<size_t>(state.range(0)));
  const host::StringRef hex = CallForString("EncodingToHexZRV", {RawString(input)});
  RunCall(state, "DecodingFromHexZRV", {hex}, hex.bytes().size());
}
BENCHMARK(BM_HexDecode_RandomBytesBySize)->Apply(BySizes);

// Text that is mostly no hex at all: the lenient path.
void BM_HexDecode_Invalid(benchmark::State& state) {
  // The text goes in without being encoded first, so the count is its own 16 MiB, half of what the
  // decoders of real hex read.
  RunCall(state, "DecodingFromHexZRV", {RawString(AsciiInput())}, AsciiInput().size());
}
BENCHMARK(BM_HexDecode_Invalid)->Unit(benchmark::kMillisecond);

// The usual dump layout: 16 groups of one byte per line.
void BM_Hexstring_RandomBytes(benchmark::State& state) {
  RunCall(state, "HexstringZRV",
          {RawString(RandomInput()), 2, 16, RawString(""), RawString("\n"), RawString(" "), RawString("")},
          RandomInput().size());
}
BENCHMARK(BM_Hexstring_RandomBytes)->Unit(benchmark::kMillisecond);

void BM_Hexstring_AsciiText(benchmark::State& state) {
  // Keep these layout arguments equal to those of the random-bytes run, so that the two differ
  // only in content.
  RunCall(state, "HexstringZRV",
          {RawString(AsciiInput()), 2, 16, RawString(""), RawString("\n"), RawString(" "), RawString("")},
          AsciiInput().size());
}
BENCHMARK(BM_Hexstring_AsciiText)->Unit(benchmark::kMillisecond);

// Groups and pieces longer than the fixed-size copy.
void BM_Hexstring_LongGroups(benchmark::State& state) {
  // Forty digits make a group of 20 bytes, and two groups make a line of 40 input bytes, against
  // 16 in the usual layout.
  RunCall(state, "HexstringZRV",
          {RawString(RandomInput()), 40, 2, RawString("0000: "), RawString("\r\n"),
           RawString(" | "), RawString(".")},
          RandomInput().size());
}
BENCHMARK(BM_Hexstring_LongGroups)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zrv::bench
