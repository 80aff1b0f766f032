// The HTML-standard codecs and PHP-style tag stripping on 16 MiB inputs, called
// through the host: the same inputs as the HTML codec's benchmarks (ASCII prose in
// markup, UTF-8 prose mixing Latin, Greek and emoji, and the markup written as
// references by the HTML encoder, a reference every few bytes), or the files
// bench/compare supplies.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "bench_support.h"

namespace zrv::bench {
namespace {

constexpr uint32_t kSeed = 0x5a17c0de;

host::StringRef Utf8String(std::string_view text) { return host::MakeString(text, EncodingUTF8); }

// ASCII prose with tags, attributes and the odd reference between stretches of it.
const std::string& MarkupInput() {
  static const std::string text = [] {
    if (std::optional<std::string> supplied = SuppliedInput("markup.txt")) return std::move(*supplied);
    static constexpr std::string_view kPieces[] = {
        "<p>", "</p>\n", "<a href=\"https://example.com/page?id=42&amp;sort=up\">", "</a>", "<b>",
        "</b>", "<em class='note'>", "</em>", " &amp; ", "&nbsp;", "&#169; ", "<br/>\n", "<!-- x -->",
    };
    const std::string prose = AsciiText(kInputBytes);
    std::mt19937 rng(kSeed);
    std::uniform_int_distribution<size_t> piece(0, std::size(kPieces) - 1);
    std::uniform_int_distribution<size_t> stretch(10, 120);
    std::string out;
    size_t from = 0;
    while (out.size() < kInputBytes) {
      const size_t n = stretch(rng);
      if (from + n > prose.size()) from = 0;
      out.append(prose, from, n);
      from += n;
      out += kPieces[piece(rng)];
    }
    out.resize(kInputBytes);
    return out;
  }();
  return text;
}

const std::string& MixedInput() {
  static const std::string text = [] {
    if (std::optional<std::string> supplied = SuppliedInput("mixed.txt")) return std::move(*supplied);
    static constexpr std::string_view kWords[] = {"the", "text", "café", "naïve", "λόγος", "Ωμέγα", "😀", "🎉🚀",
                                                  "hello", "world", "über", "façade", "✓", "€100", "<b>", "</b>"};
    std::mt19937 rng(kSeed);
    std::uniform_int_distribution<size_t> word(0, std::size(kWords) - 1);
    std::string out;
    while (out.size() < kInputBytes) {
      out += kWords[word(rng)];
      out += ' ';
    }
    return out;
  }();
  return text;
}

// The markup as the HTML encoder writes it: "&lt;p&gt;", "&quot;", "&#39;" and the
// like every few bytes.
const std::string& EncodedMarkup() {
  static const std::string text = [] {
    if (std::optional<std::string> supplied = SuppliedInput("markup.html")) return std::move(*supplied);
    return std::string(CallForString("EncodingToHTMLZRV", {Utf8String(MarkupInput())}).bytes());
  }();
  return text;
}

void BM_Html5Decode_EncodedMarkup(benchmark::State& state) {
  RunCall(state, "DecodingFromHTML5ZRV", {Utf8String(EncodedMarkup())}, EncodedMarkup().size());
}
BENCHMARK(BM_Html5Decode_EncodedMarkup)->Unit(benchmark::kMillisecond);

// A few references among much plain text.
void BM_Html5Decode_AsciiMarkup(benchmark::State& state) {
  RunCall(state, "DecodingFromHTML5ZRV", {Utf8String(MarkupInput())}, MarkupInput().size());
}
BENCHMARK(BM_Html5Decode_AsciiMarkup)->Unit(benchmark::kMillisecond);

// The five specials escaped, everything else as it is (options 0).
void BM_Html5Encode_AsciiMarkup(benchmark::State& state) {
  RunCall(state, "EncodingToHTML5ZRV", {Utf8String(MarkupInput()), int32_t{0}}, MarkupInput().size());
}
BENCHMARK(BM_Html5Encode_AsciiMarkup)->Unit(benchmark::kMillisecond);

// References already in the text left alone, as htmlspecialchars without double
// encoding (options 10).
void BM_Html5Encode_AsciiMarkupKeepingReferences(benchmark::State& state) {
  RunCall(state, "EncodingToHTML5ZRV", {Utf8String(MarkupInput()), int32_t{10}}, MarkupInput().size());
}
BENCHMARK(BM_Html5Encode_AsciiMarkupKeepingReferences)->Unit(benchmark::kMillisecond);

// Every non-ASCII character as a decimal reference (options 1).
void BM_Html5Encode_MixedUtf8AsAscii(benchmark::State& state) {
  RunCall(state, "EncodingToHTML5ZRV", {Utf8String(MixedInput()), int32_t{1}}, MixedInput().size());
}
BENCHMARK(BM_Html5Encode_MixedUtf8AsAscii)->Unit(benchmark::kMillisecond);

void BM_StripTags_AsciiMarkup(benchmark::State& state) {
  RunCall(state, "StripHTMLTagsZRV", {Utf8String(MarkupInput()), host::StringRef()}, MarkupInput().size());
}
BENCHMARK(BM_StripTags_AsciiMarkup)->Unit(benchmark::kMillisecond);

// Tags kept by name: each tag is collected and compared with the list.
void BM_StripTags_AsciiMarkupKeepingSome(benchmark::State& state) {
  RunCall(state, "StripHTMLTagsZRV", {Utf8String(MarkupInput()), Utf8String("<a><b><p>")}, MarkupInput().size());
}
BENCHMARK(BM_StripTags_AsciiMarkupKeepingSome)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zrv::bench
