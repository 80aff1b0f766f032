// The HTML entity codec and tag removal on 16 MiB inputs, called through the host.
//
// Two kinds of text: ASCII prose with markup (tags, attributes, a few references),
// where most of the input passes unchanged, and UTF-8 prose mixing Latin, Greek and
// emoji, where most characters become references. The decoder reads the encoder's
// output of each, so it meets references as densely as the encoder writes them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "bench_support.h"

namespace zrv::bench {
namespace {

constexpr uint32_t kSeed = 0x47a1c0de;

std::string Fit(std::string text) {
  // Cut at a character boundary, so that UTF-8 input stays valid.
  size_t end = kInputBytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}

// ASCII prose in paragraphs, with inline tags and the odd reference.
const std::string& MarkupInput() {
  static const std::string text = [] {
    if (std::optional<std::string> supplied = SuppliedInput("markup.txt")) return std::move(*supplied);
    static constexpr std::string_view kPieces[] = {
        "<p>", "</p>\n", "<a href=\"https://example.com/page?id=42&amp;sort=up\">", "</a>", "<b>",
        "</b>", "<em class=\"note\">", "</em>", " &amp; ", "&nbsp;", "&#169; ", "<br/>\n",
    };
    const std::string prose = AsciiText(kInputBytes);
    std::mt19937 rng(kSeed);
    std::uniform_int_distribution<size_t> piece(0, std::size(kPieces) - 1);
    std::uniform_int_distribution<size_t> stretch(10, 120);
    std::string out;
    out.reserve(kInputBytes + 256);
    size_t from = 0;
    while (out.size() < kInputBytes) {
      const size_t n = stretch(rng);
      if (from + n > prose.size()) from = 0;
      out.append(prose, from, n);
      from += n;
      out += kPieces[piece(rng)];
    }
    return Fit(std::move(out));
  }();
  return text;
}

// Words of plain and accented Latin, Greek (with and without entity names) and
// emoji, and the odd tag, separated by blanks and punctuation.
const std::string& MixedInput() {
  static const std::string text = [] {
    if (std::optional<std::string> supplied = SuppliedInput("mixed.txt")) return std::move(*supplied);
    static constexpr std::string_view kWords[] = {
        "the",    "text",       "café",  "naïve",  "Ærø",   "straße", "über",    "déjà",
        "λόγος",  "αβγδε",      "Ωμέγα", "φως",    "ψυχή",  "😀",     "🎉🚀",    "👍",
        "hello",  "world",      "über",  "façade", "σοφία", "θάλασσα", "✓",       "€100",
        "<b>",    "</b>",       "<br/>",
    };
    std::mt19937 rng(kSeed);
    std::uniform_int_distribution<size_t> word(0, std::size(kWords) - 1);
    std::uniform_int_distribution<int> percent(0, 99);
    std::string out;
    out.reserve(kInputBytes + 64);
    while (out.size() < kInputBytes) {
      out += kWords[word(rng)];
      const int p = percent(rng);
      out += p < 8 ? ", " : p < 12 ? ".\n" : " ";
    }
    return Fit(std::move(out));
  }();
  return text;
}

host::StringRef Utf8String(std::string_view text) { return host::MakeString(text, EncodingUTF8); }

void BM_HtmlEncode_AsciiMarkup(benchmark::State& state) {
  RunCall(state, "EncodingToHTMLZRV", {Utf8String(MarkupInput())}, MarkupInput().size());
}
BENCHMARK(BM_HtmlEncode_AsciiMarkup)->Unit(benchmark::kMillisecond);

// Plain prose: nothing to rewrite but the odd apostrophe.
void BM_HtmlEncode_AsciiText(benchmark::State& state) {
  RunCall(state, "EncodingToHTMLZRV", {Utf8String(AsciiInput())}, AsciiInput().size());
}
BENCHMARK(BM_HtmlEncode_AsciiText)->Unit(benchmark::kMillisecond);

void BM_HtmlEncode_MixedUtf8(benchmark::State& state) {
  RunCall(state, "EncodingToHTMLZRV", {Utf8String(MixedInput())}, MixedInput().size());
}
BENCHMARK(BM_HtmlEncode_MixedUtf8)->Unit(benchmark::kMillisecond);

// The markup, repeated or cut to 64 bytes up to 896 MiB (ASCII, so any cut is
// whole characters): whether the cost per byte stays flat from a result the caches
// hold to one that takes more memory than they have.
void BM_HtmlEncode_AsciiMarkupBySize(benchmark::State& state) {
  const auto length = static_cast<size_t>(state.range(0));
  const std::string& markup = MarkupInput();
  std::string input;
  input.reserve(length);
  while (input.size() < length) input.append(markup, 0, std::min(markup.size(), length - input.size()));
  RunCall(state, "EncodingToHTMLZRV", {Utf8String(input)}, input.size());
}
BENCHMARK(BM_HtmlEncode_AsciiMarkupBySize)->Apply(BySizes);
// The encoding of the markup is longer than the markup, and past 1 GiB less 16 MiB
// of input or output the encoder takes the UTF-16 form, whose own limits a GiB of
// text in UTF-16 is beyond: 896 MiB is the largest size of the series.
BENCHMARK(BM_HtmlEncode_AsciiMarkupBySize)
    ->ArgName("bytes")
    ->Arg(int64_t{256} << 20)
    ->Arg(int64_t{512} << 20)
    ->Arg(int64_t{896} << 20)
    ->Unit(benchmark::kMicrosecond);

// The markup as it stands: a few references among much plain text.
void BM_HtmlDecode_AsciiMarkup(benchmark::State& state) {
  RunCall(state, "DecodingFromHTMLZRV", {Utf8String(MarkupInput())}, MarkupInput().size());
}
BENCHMARK(BM_HtmlDecode_AsciiMarkup)->Unit(benchmark::kMillisecond);

void BM_HtmlDecode_EncodedMarkup(benchmark::State& state) {
  const host::StringRef encoded = CallForString("EncodingToHTMLZRV", {Utf8String(MarkupInput())});
  RunCall(state, "DecodingFromHTMLZRV", {encoded}, encoded.bytes().size());
}
BENCHMARK(BM_HtmlDecode_EncodedMarkup)->Unit(benchmark::kMillisecond);

// Nearly every character a reference.
void BM_HtmlDecode_EncodedMixed(benchmark::State& state) {
  const host::StringRef encoded = CallForString("EncodingToHTMLZRV", {Utf8String(MixedInput())});
  RunCall(state, "DecodingFromHTMLZRV", {encoded}, encoded.bytes().size());
}
BENCHMARK(BM_HtmlDecode_EncodedMixed)->Unit(benchmark::kMillisecond);

void BM_RemoveTags_AsciiMarkup(benchmark::State& state) {
  RunCall(state, "RemoveHTMLTagsZRV", {Utf8String(MarkupInput())}, MarkupInput().size());
}
BENCHMARK(BM_RemoveTags_AsciiMarkup)->Unit(benchmark::kMillisecond);

void BM_RemoveTags_MixedUtf8(benchmark::State& state) {
  RunCall(state, "RemoveHTMLTagsZRV", {Utf8String(MixedInput())}, MixedInput().size());
}
BENCHMARK(BM_RemoveTags_MixedUtf8)->Unit(benchmark::kMillisecond);

// Every byte inside a tag becomes the replacement.
void BM_RemoveTagsWith_AsciiMarkup(benchmark::State& state) {
  RunCall(state, "RemoveHTMLTagsWithZRV", {Utf8String(MarkupInput()), Utf8String("*")},
          MarkupInput().size());
}
BENCHMARK(BM_RemoveTagsWith_AsciiMarkup)->Unit(benchmark::kMillisecond);

// The floor under both codecs: the host's conversion of the text to UTF-16 and of
// UTF-16 back to UTF-8, which every call of the encoder and the decoder pays.
void BM_HostToUtf16_AsciiMarkup(benchmark::State& state) {
  RunCall(state, "UnicodeStringZRV", {Utf8String(MarkupInput())}, MarkupInput().size());
}
BENCHMARK(BM_HostToUtf16_AsciiMarkup)->Unit(benchmark::kMillisecond);

void BM_HostFromUtf16_AsciiMarkup(benchmark::State& state) {
  const host::StringRef units = CallForString("UnicodeStringZRV", {Utf8String(MarkupInput())});
  RunCall(state, "NativeStringZRV", {units}, MarkupInput().size());
}
BENCHMARK(BM_HostFromUtf16_AsciiMarkup)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zrv::bench
