// What every benchmark needs: the built plug-in loaded into the stand-in host,
// inputs of a fixed size built once, and a loop that calls one function through
// the host boundary and reports bytes of input per second.
#ifndef ZRV_BENCH_SUPPORT_BENCH_SUPPORT_H_
#define ZRV_BENCH_SUPPORT_BENCH_SUPPORT_H_

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host.h"

namespace zrv::bench {

// The size of the large inputs: 16 MiB.
inline constexpr size_t kInputBytes = size_t{16} << 20;

// The plug-in, loaded once per benchmark program.
const host::Plugin& SharedPlugin();

// `length` bytes of seeded noise: every byte value about equally often.
std::string RandomBytes(size_t length);
// `length` bytes of seeded ASCII prose: words of letters with some capitals, digits
// and punctuation, separated by spaces, with a line break about every 70 characters.
std::string AsciiText(size_t length);
// Words drawn from `words` by a generator seeded with `seed`, each followed by a
// space, up to kInputBytes (a word that would pass it is left out).
std::string WordsText(std::initializer_list<std::string_view> words, uint32_t seed);

// An input handed in from outside: when ZRV_BENCH_INPUTS names a folder, the bytes of
// the file `name` there (the program stops when it is missing), so that other code
// can be timed on the very bytes the benchmarks read (bench/compare does); nothing
// when ZRV_BENCH_INPUTS is unset, and the benchmark builds its own input.
std::optional<std::string> SuppliedInput(std::string_view name);

// The two large inputs, kInputBytes each, built once per program (or supplied as
// random.bin and ascii.txt).
const std::string& RandomInput();
const std::string& AsciiInput();

// A host string holding `bytes`, tagged EncodingNone.
host::StringRef RawString(std::string_view bytes);
// A host string holding the UTF-8 text `text`, tagged EncodingUTF8.
host::StringRef Utf8String(std::string_view text);

// The result of one call of `name`, made before a benchmark's loop (the encoded text
// that a decoder benchmark decodes). Aborts when the call gives no string.
host::StringRef CallForString(std::string_view name, const std::vector<host::Value>& args);

// The sizes a by-size benchmark takes, in bytes (its argument): 64 B, 1, 4 and
// 64 KiB, 1, 4, 16 and 64 MiB. The cost per byte stays flat when no size pays more
// per byte than another (the fixed cost of a call, copies, blocks, page faults)
// beyond what the caches make of the smallest.
void BySizes(benchmark::internal::Benchmark* b);
// Larger sizes for the encoders: 256 and 512 MiB and 1023 MiB (the most whose hex
// still fits a host string of at most 2^31 - 1 bytes), where each call's buffers
// are larger than any memory kept for certain between calls. Each takes several
// GiB of memory while it runs.
void ByLargeSizes(benchmark::internal::Benchmark* b);

// The benchmark loop: calls `name` with `args` once per iteration and reports
// `input_bytes` per iteration as the bytes processed.
void RunCall(benchmark::State& state, std::string_view name, const std::vector<host::Value>& args,
             size_t input_bytes);

}  // namespace zrv::bench

#endif  // ZRV_BENCH_SUPPORT_BENCH_SUPPORT_H_
