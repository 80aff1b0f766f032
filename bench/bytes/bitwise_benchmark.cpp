// The bitwise operations on 16 MiB of data, called through the host, with keys of
// the lengths that take apart the ways a key is applied: one that fills a vector
// in whole repetitions (1, 4, 16, 64 bytes), one that does not (3 bytes), and one
// as long as the data. Figures are bytes of data per second.
//
// Each call fills a working buffer and the host then copies it into the new
// string, so a call moves at least three times the data (read data and key, write
// the buffer, copy it). The two memcpy lines give that limit on this machine: a
// plain copy into a buffer kept between iterations, and a copy into a fresh block
// as the host's string is.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "bench_support.h"

namespace zrv::bench {
namespace {

// The key for a call: the first `length` bytes of noise that is not the data (or of
// key.bin when the inputs are supplied).
const std::string& KeyNoise() {
  static const std::string noise = [] {
    if (std::optional<std::string> supplied = SuppliedInput("key.bin")) return std::move(*supplied);
    return RandomBytes(kInputBytes + 1).substr(1);
  }();
  return noise;
}

void RunWithKey(benchmark::State& state, const char* name) {
  const auto key_length = static_cast<size_t>(state.range(0));
  const std::string key = KeyNoise().substr(0, key_length);
  RunCall(state, name, {RawString(RandomInput()), RawString(key)}, RandomInput().size());
}

void KeyLengths(benchmark::internal::Benchmark* b) {
  for (int64_t length : {1, 3, 4, 16, 64}) b->Arg(length);
  b->Arg(static_cast<int64_t>(kInputBytes));
  b->Unit(benchmark::kMillisecond);
}

void BM_StringAND_Key(benchmark::State& state) { RunWithKey(state, "StringANDZRV"); }
BENCHMARK(BM_StringAND_Key)->Apply(KeyLengths);

void BM_StringXOR_Key(benchmark::State& state) { RunWithKey(state, "StringXORZRV"); }
BENCHMARK(BM_StringXOR_Key)->Apply(KeyLengths);

void BM_StringOR_Key(benchmark::State& state) { RunWithKey(state, "StringORZRV"); }
BENCHMARK(BM_StringOR_Key)->Arg(16)->Unit(benchmark::kMillisecond);

void BM_StringXOR2_Key(benchmark::State& state) { RunWithKey(state, "StringXOR2ZRV"); }
BENCHMARK(BM_StringXOR2_Key)
    ->Arg(1)
    ->Arg(16)
    ->Arg(static_cast<int64_t>(kInputBytes))
    ->Unit(benchmark::kMillisecond);

// A key as long as the data at 64 bytes to 1023 MiB: whether the cost per byte stays
// flat from results the cache holds to results it cannot.
void BM_StringXOR_LongKeyBySize(benchmark::State& state) {
  const size_t length = static_cast<size_t>(state.range(0));
  const std::string data = RandomBytes(length);
  const std::string key = RandomBytes(length + 1).substr(1);
  RunCall(state, "StringXORZRV", {RawString(data), RawString(key)}, length);
}
BENCHMARK(BM_StringXOR_LongKeyBySize)->Apply(BySizes)->Apply(ByLargeSizes);

// Copies `in` into a buffer kept between copies, once per iteration.
void CopyIntoKeptBuffer(benchmark::State& state, const std::string& in) {
  std::string out(in.size(), '\0');
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), in.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(in.size()));
}

void BM_Memcpy_ReusedBuffer(benchmark::State& state) { CopyIntoKeptBuffer(state, RandomInput()); }
BENCHMARK(BM_Memcpy_ReusedBuffer)->Unit(benchmark::kMillisecond);

void BM_Memcpy_FreshBlock(benchmark::State& state) {
  const std::string& in = RandomInput();
  for (auto _ : state) {
    void* out = std::malloc(in.size() + 2);
    std::memcpy(out, in.data(), in.size());
    benchmark::DoNotOptimize(out);
    std::free(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(in.size()));
}
BENCHMARK(BM_Memcpy_FreshBlock)->Unit(benchmark::kMillisecond);

// The machine's own cost per byte at the sizes the codecs are measured at: a
// megabyte stays in the caches, 64 do not, and the codecs' costs by size are read
// against this. Into a buffer kept between copies: a fresh block of 64 MiB is a new
// mapping from the C library, whose page faults would hide the machine's cost.
void BM_Memcpy_ReusedBufferBySize(benchmark::State& state) {
  CopyIntoKeptBuffer(state, RandomBytes(static_cast<size_t>(state.range(0))));
}
BENCHMARK(BM_Memcpy_ReusedBufferBySize)->Apply(BySizes);

}  // namespace
}  // namespace zrv::bench
