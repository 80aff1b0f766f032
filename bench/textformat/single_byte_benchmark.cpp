// Windows-1252 and ISO 8859-1, both ways, on 16 MiB inputs, called through the host.
// Figures are bytes of input per second: the encoders' input is UTF-8 text, which
// the host first converts to UTF-16; the decoders' input is the same bytes read as
// single-byte text.
#include <benchmark/benchmark.h>

#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "bench_support.h"

namespace zrv::bench {
namespace {

// ASCII prose in HTML markup: tags, attributes and entity references between
// stretches of text.
const std::string& MarkupInput() {
  static const std::string text = [] {
    if (std::optional<std::string> supplied = SuppliedInput("markup.txt")) return std::move(*supplied);
    static constexpr std::string_view kTags[] = {
        "<p>", "</p>\n", "<a href=\"https://example.org/page?id=7&amp;x=1\">", "</a>",
        "<em>", "</em>", "<div class=\"note\">", "</div>\n", " &lt;b&gt; ", "<br/>"};
    const std::string prose = AsciiText(kInputBytes);
    std::mt19937 rng(20241224);
    std::uniform_int_distribution<size_t> stretch(20, 120);
    std::uniform_int_distribution<size_t> tag(0, std::size(kTags) - 1);
    std::string out;
    out.reserve(kInputBytes + 256);
    size_t at = 0;
    while (out.size() < kInputBytes) {
      const size_t n = stretch(rng);
      out.append(prose, at % (prose.size() - n), n);
      at += n;
      out += kTags[tag(rng)];
    }
    out.resize(kInputBytes);
    return out;
  }();
  return text;
}

// UTF-8 words of Latin, Greek and emoji among plain ASCII ones; the cut at 16 MiB
// falls on a character boundary.
const std::string& MixedInput() {
  static const std::string text = [] {
    if (std::optional<std::string> supplied = SuppliedInput("mixed.txt")) return std::move(*supplied);
    static constexpr std::string_view kWords[] = {
        "the", "and", "text", "caf\u00e9", "na\u00efve", "Stra\u00dfe", "\u00fcber", "\u00e0 la",
        "\u00c5ngstr\u00f6m", "\u03ba\u03b1\u03bb\u03b7\u03bc\u03ad\u03c1\u03b1",
        "\u03b1\u03b2\u03b3", "\u039b\u03cc\u03b3\u03bf\u03c2", "\U0001F600", "\U0001F680",
        "\u20ac5", "\u201cquoted\u201d", "data", "value"};
    std::mt19937 rng(20241225);
    std::uniform_int_distribution<size_t> word(0, std::size(kWords) - 1);
    std::string out;
    out.reserve(kInputBytes + 64);
    while (true) {
      const std::string_view w = kWords[word(rng)];
      if (out.size() + w.size() + 1 > kInputBytes) break;
      out += w;
      out += ' ';
    }
    out.resize(kInputBytes, ' ');
    return out;
  }();
  return text;
}

host::StringRef Utf8String(const std::string& bytes) { return host::MakeString(bytes, EncodingUTF8); }

void BM_EncodingToCP1252_Markup(benchmark::State& state) {
  RunCall(state, "EncodingToCP1252ZRV", {Utf8String(MarkupInput())}, MarkupInput().size());
}
BENCHMARK(BM_EncodingToCP1252_Markup)->Unit(benchmark::kMillisecond);

void BM_EncodingToCP1252_Mixed(benchmark::State& state) {
  RunCall(state, "EncodingToCP1252ZRV", {Utf8String(MixedInput())}, MixedInput().size());
}
BENCHMARK(BM_EncodingToCP1252_Mixed)->Unit(benchmark::kMillisecond);

void BM_EncodingToISO8859_Markup(benchmark::State& state) {
  RunCall(state, "EncodingToISO8859ZRV", {Utf8String(MarkupInput())}, MarkupInput().size());
}
BENCHMARK(BM_EncodingToISO8859_Markup)->Unit(benchmark::kMillisecond);

void BM_EncodingToISO8859_Mixed(benchmark::State& state) {
  RunCall(state, "EncodingToISO8859ZRV", {Utf8String(MixedInput())}, MixedInput().size());
}
BENCHMARK(BM_EncodingToISO8859_Mixed)->Unit(benchmark::kMillisecond);

void BM_DecodingFromCP1252_Markup(benchmark::State& state) {
  RunCall(state, "DecodingFromCP1252ZRV", {RawString(MarkupInput())}, MarkupInput().size());
}
BENCHMARK(BM_DecodingFromCP1252_Markup)->Unit(benchmark::kMillisecond);

void BM_DecodingFromCP1252_Mixed(benchmark::State& state) {
  RunCall(state, "DecodingFromCP1252ZRV", {RawString(MixedInput())}, MixedInput().size());
}
BENCHMARK(BM_DecodingFromCP1252_Mixed)->Unit(benchmark::kMillisecond);

void BM_DecodingFromISO8859_Markup(benchmark::State& state) {
  RunCall(state, "DecodingFromISO8859ZRV", {RawString(MarkupInput())}, MarkupInput().size());
}
BENCHMARK(BM_DecodingFromISO8859_Markup)->Unit(benchmark::kMillisecond);

void BM_DecodingFromISO8859_Mixed(benchmark::State& state) {
  RunCall(state, "DecodingFromISO8859ZRV", {RawString(MixedInput())}, MixedInput().size());
}
BENCHMARK(BM_DecodingFromISO8859_Mixed)->Unit(benchmark::kMillisecond);

// What the encoders write, read back: mostly ASCII with the odd byte above 0x7F.
void BM_DecodingFromCP1252_EncodedMixed(benchmark::State& state) {
  const host::StringRef encoded = CallForString("EncodingToCP1252ZRV", {Utf8String(MixedInput())});
  RunCall(state, "DecodingFromCP1252ZRV", {encoded}, encoded.bytes().size());
}
BENCHMARK(BM_DecodingFromCP1252_EncodedMixed)->Unit(benchmark::kMillisecond);

void BM_DecodingFromISO8859_EncodedMixed(benchmark::State& state) {
  const host::StringRef encoded = CallForString("EncodingToISO8859ZRV", {Utf8String(MixedInput())});
  RunCall(state, "DecodingFromISO8859ZRV", {encoded}, encoded.bytes().size());
}
BENCHMARK(BM_DecodingFromISO8859_EncodedMixed)->Unit(benchmark::kMillisecond);

// The host's own UTF-8 to UTF-16 conversion of the same inputs, which every encoder
// call includes: the ceiling the encoders can reach through the host.
void BM_HostConversionToUTF16_Markup(benchmark::State& state) {
  RunCall(state, "UnicodeStringZRV", {Utf8String(MarkupInput())}, MarkupInput().size());
}
BENCHMARK(BM_HostConversionToUTF16_Markup)->Unit(benchmark::kMillisecond);

void BM_HostConversionToUTF16_Mixed(benchmark::State& state) {
  RunCall(state, "UnicodeStringZRV", {Utf8String(MixedInput())}, MixedInput().size());
}
BENCHMARK(BM_HostConversionToUTF16_Mixed)->Unit(benchmark::kMillisecond);

// The host's UTF-16 to UTF-8 conversion of what the decoders write, which every
// decoder call includes; figures per byte of the decoders' input.
void RunHostConversionFromUTF16(benchmark::State& state, const std::string& input) {
  const host::StringRef text = CallForString("DecodingFromISO8859ZRV", {RawString(input)});
  const host::StringRef utf16 = CallForString("UnicodeStringZRV", {text});
  RunCall(state, "NativeStringZRV", {utf16}, input.size());
}

void BM_HostConversionFromUTF16_Markup(benchmark::State& state) {
  RunHostConversionFromUTF16(state, MarkupInput());
}
BENCHMARK(BM_HostConversionFromUTF16_Markup)->Unit(benchmark::kMillisecond);

void BM_HostConversionFromUTF16_Mixed(benchmark::State& state) {
  RunHostConversionFromUTF16(state, MixedInput());
}
BENCHMARK(BM_HostConversionFromUTF16_Mixed)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zrv::bench
