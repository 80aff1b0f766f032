// The byte-string utilities on 16 MiB inputs, called through the host, in bytes of
// input per second.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bench_support.h"

namespace zrv::bench {
namespace {

// A find of `length` bytes taken from the input itself, so that it occurs; in text
// it is a piece of words and blanks, as a user would search for.
std::string FindFrom(const std::string& input, size_t length) { return input.substr(1000003, length); }

void CountIn(benchmark::State& state, const std::string& input) {
  const auto length = static_cast<size_t>(state.range(0));
  const std::string find = FindFrom(input, length);
  RunCall(state, "CountOccurancesZRV", {RawString(input), RawString(find)}, input.size());
}

void BM_Count_AsciiText(benchmark::State& state) { CountIn(state, AsciiInput()); }
BENCHMARK(BM_Count_AsciiText)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);

void BM_Count_RandomBytes(benchmark::State& state) { CountIn(state, RandomInput()); }
BENCHMARK(BM_Count_RandomBytes)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);

// Text that passes the mode, so that each test reads the whole input.
void BM_IsAscii_Mode(benchmark::State& state) {
  const auto mode = static_cast<int32_t>(state.range(0));
  std::string text = AsciiInput();
  // Line breaks fail modes 1 and 2; blanks keep the text within their range.
  if (mode != 0) {
    for (char& c : text) c = c == '\n' ? ' ' : c;
  }
  RunCall(state, "IsASCIIStringZRV", {RawString(text), mode}, text.size());
}
BENCHMARK(BM_IsAscii_Mode)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_IsAscii_OneArgument(benchmark::State& state) {
  RunCall(state, "IsASCIIStringZRV", {RawString(AsciiInput())}, AsciiInput().size());
}
BENCHMARK(BM_IsAscii_OneArgument)->Unit(benchmark::kMillisecond);

void BM_ReplaceNonPrintable_AsciiText(benchmark::State& state) {
  RunCall(state, "ReplaceNonPrintableCharactersZRV", {RawString(AsciiInput()), 46}, AsciiInput().size());
}
BENCHMARK(BM_ReplaceNonPrintable_AsciiText)->Unit(benchmark::kMillisecond);

void BM_ReplaceNonPrintable_RandomBytes(benchmark::State& state) {
  RunCall(state, "ReplaceNonPrintableCharactersZRV", {RawString(RandomInput()), 46}, RandomInput().size());
}
BENCHMARK(BM_ReplaceNonPrintable_RandomBytes)->Unit(benchmark::kMillisecond);

// Six strings of 4 MiB into one of 24 MiB.
void BM_Concat_SixPieces(benchmark::State& state) {
  constexpr size_t kPiece = size_t{4} << 20;
  const std::string_view input = RandomInput();
  std::vector<host::Value> args;
  for (size_t i = 0; i < 6; ++i) args.push_back(RawString(input.substr((i % 4) * kPiece, kPiece)));
  RunCall(state, "ConcatBinaryStringsZRV", args, 6 * kPiece);
}
BENCHMARK(BM_Concat_SixPieces)->Unit(benchmark::kMillisecond);

// Two equal strings: the comparison reads both to the end.
void BM_StrCompBytes_Equal(benchmark::State& state) {
  RunCall(state, "StrCompBytesZRV", {RawString(RandomInput()), RawString(RandomInput())},
          RandomInput().size());
}
BENCHMARK(BM_StrCompBytes_Equal)->Unit(benchmark::kMillisecond);

// One value of the standard generator per byte: bounded by rand() itself.
void BM_RandomBytes(benchmark::State& state) {
  constexpr int32_t kLength = int32_t{1} << 20;
  RunCall(state, "RandomBytesStringZRV", {kLength, state.range(0) != 0}, size_t{kLength});
}
BENCHMARK(BM_RandomBytes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zrv::bench
