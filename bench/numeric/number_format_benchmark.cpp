// The number texts over 1,000,000 doubles, called through the host. Each iteration
// formats the next double of the set, so the figures (items per second are calls
// per second) are an average over its whole mix rather than one value's path.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"

namespace zrv::bench {
namespace {

constexpr size_t kDoubleCount = 1'000'000;

// Numbers as programs print them: magnitudes spread evenly over 10^-6 to 10^12,
// about a tenth of them whole numbers, a tenth with two decimals (prices, measures),
// signs mixed.
const std::vector<double>& EverydayDoubles() {
  static const std::vector<double> values = [] {
    // Supplied as doubles.f64: the values' bytes, little-endian, one after another.
    if (std::optional<std::string> supplied = SuppliedInput("doubles.f64")) {
      std::vector<double> out(supplied->size() / sizeof(double));
      std::memcpy(out.data(), supplied->data(), out.size() * sizeof(double));
      return out;
    }
    std::mt19937_64 rng(0x5eed2024);
    std::uniform_real_distribution<double> exponent(-6.0, 12.0);
    std::uniform_int_distribution<int> kind(0, 9);
    std::vector<double> out(kDoubleCount);
    for (double& v : out) {
      double x = std::pow(10.0, exponent(rng));
      const int k = kind(rng);
      if (k == 0) x = std::round(x);
      if (k == 1) x = std::round(x * 100.0) / 100.0;
      v = (rng() & 1) != 0 ? -x : x;
    }
    return out;
  }();
  return values;
}

// Uniform bit patterns without infinities and not-a-number: every exponent about
// equally often, so nine in ten are beyond 10^±30 and most fixed texts are long.
const std::vector<double>& RandomBitDoubles() {
  static const std::vector<double> values = [] {
    std::mt19937_64 rng(0x5eed2024);
    std::vector<double> out(kDoubleCount);
    for (double& v : out) {
      do {
        const uint64_t bits = rng();
        std::memcpy(&v, &bits, sizeof v);
      } while (!std::isfinite(v));
    }
    return out;
  }();
  return values;
}

// Calls `name` with each double of `values` in turn, and `digits` when it is given.
void RunOverDoubles(benchmark::State& state, std::string_view name, const std::vector<double>& values,
                    int digits) {
  const host::Plugin& plugin = SharedPlugin();
  const bool with_digits = digits >= 0;
  const host::Method& method = plugin.Resolve(name, with_digits ? 2 : 1);
  std::vector<host::Value> args{0.0};
  if (with_digits) args.emplace_back(int32_t{digits});
  size_t i = 0;
  for (auto _ : state) {
    args[0] = values[i];
    if (++i == values.size()) i = 0;
    host::CallResult result = plugin.Call(method, args);
    benchmark::DoNotOptimize(result);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_Str_Everyday(benchmark::State& state) { RunOverDoubles(state, "StrZRV", EverydayDoubles(), -1); }
BENCHMARK(BM_Str_Everyday);

void BM_Str_RandomBits(benchmark::State& state) { RunOverDoubles(state, "StrZRV", RandomBitDoubles(), -1); }
BENCHMARK(BM_Str_RandomBits);

void BM_ScientificStr_Everyday(benchmark::State& state) {
  RunOverDoubles(state, "ScientificStrZRV", EverydayDoubles(), static_cast<int>(state.range(0)));
}
BENCHMARK(BM_ScientificStr_Everyday)->Arg(3)->Arg(17);

void BM_ScientificStr_RandomBits(benchmark::State& state) {
  RunOverDoubles(state, "ScientificStrZRV", RandomBitDoubles(), static_cast<int>(state.range(0)));
}
BENCHMARK(BM_ScientificStr_RandomBits)->Arg(3)->Arg(17);

// The cost of the call itself: an infinity takes no digit work, so this is what the
// host's call and its result string cost, the floor under every figure above.
void BM_ScientificStr_Infinity(benchmark::State& state) {
  RunOverDoubles(state, "ScientificStrZRV", std::vector<double>{HUGE_VAL}, 3);
}
BENCHMARK(BM_ScientificStr_Infinity);

}  // namespace
}  // namespace zrv::bench
