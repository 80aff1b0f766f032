// The hex codec and the hex dump on 16 MiB inputs, called through the host.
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

void BM_HexEncode_RandomBytes(benchmark::State& state) {
  RunCall(state, "EncodingToHexZRV", {RawString(Random())}, Random().size());
}
BENCHMARK(BM_HexEncode_RandomBytes)->Unit(benchmark::kMillisecond);

void BM_HexEncode_AsciiText(benchmark::State& state) {
  RunCall(state, "EncodingToHexZRV", {RawString(Ascii())}, Ascii().size());
}
BENCHMARK(BM_HexEncode_AsciiText)->Unit(benchmark::kMillisecond);

void BM_HexDecode_RandomBytes(benchmark::State& state) {
  const host::StringRef hex = CallForString("EncodingToHexZRV", {RawString(Random())});
  RunCall(state, "DecodingFromHexZRV", {hex}, hex.bytes().size());
}
BENCHMARK(BM_HexDecode_RandomBytes)->Unit(benchmark::kMillisecond);

void BM_HexDecode_AsciiText(benchmark::State& state) {
  const host::StringRef hex = CallForString("EncodingToHexZRV", {RawString(Ascii())});
  RunCall(state, "DecodingFromHexZRV", {hex}, hex.bytes().size());
}
BENCHMARK(BM_HexDecode_AsciiText)->Unit(benchmark::kMillisecond);

// Text that is mostly no hex at all: the lenient path.
void BM_HexDecode_Invalid(benchmark::State& state) {
  RunCall(state, "DecodingFromHexZRV", {RawString(Ascii())}, Ascii().size());
}
BENCHMARK(BM_HexDecode_Invalid)->Unit(benchmark::kMillisecond);

// The usual dump layout: 16 groups of one byte per line.
void BM_Hexstring_RandomBytes(benchmark::State& state) {
  RunCall(state, "HexstringZRV",
          {RawString(Random()), 2, 16, RawString(""), RawString("\n"), RawString(" "), RawString("")},
          Random().size());
}
BENCHMARK(BM_Hexstring_RandomBytes)->Unit(benchmark::kMillisecond);

void BM_Hexstring_AsciiText(benchmark::State& state) {
  RunCall(state, "HexstringZRV",
          {RawString(Ascii()), 2, 16, RawString(""), RawString("\n"), RawString(" "), RawString("")},
          Ascii().size());
}
BENCHMARK(BM_Hexstring_AsciiText)->Unit(benchmark::kMillisecond);

// Groups and pieces longer than the fixed-size copy.
void BM_Hexstring_LongGroups(benchmark::State& state) {
  RunCall(state, "HexstringZRV",
          {RawString(Random()), 40, 2, RawString("0000: "), RawString("\r\n"),
           RawString(" | "), RawString(".")},
          Random().size());
}
BENCHMARK(BM_Hexstring_LongGroups)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zrv::bench
