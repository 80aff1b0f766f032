// Random inputs for the web-standard codecs' differential tests: text that mixes
// scripts (Latin, Windows-1252's punctuation, C1 controls, Greek, Cyrillic, CJK,
// emoji), markup and references, percent escapes well-formed and not, and, where
// asked for, pieces of UTF-8 that are not well-formed.
#ifndef ZRV_TESTS_DIFFERENTIAL_WEB_INPUTS_H_
#define ZRV_TESTS_DIFFERENTIAL_WEB_INPUTS_H_

#include <cstddef>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace zrv::testing {

inline constexpr std::string_view kWellFormedPieces[] = {
    "a", "Z", "q", "0", "9", " ", "  ", "\t", "\r\n", "\n", "word", "URL", "caf\u00e9",
    "!", "\"", "#", "$", "%", "&", "'", "(", ")", "*", "+", ",", "-", ".", "/", ":", ";", "<", "=", ">", "?",
    "@", "[", "\\", "]", "^", "_", "`", "{", "|", "}", "~", "\x7f", std::string_view("\0", 1), "\x01", "\x1f",
    "\u00e9", "\u00fc", "\u00df", "\u00a9", "\u00ab\u00bb", "\u00a0", "\u00ff", "\u00c0", "\u00d7",
    "\u20ac", "\u201c", "\u201d", "\u2018", "\u2019", "\u2013", "\u2014", "\u2026", "\u2122", "\u0160", "\u0152",
    "\u017e", "\u0178", "\u0192", "\u02c6", "\u02dc", "\u2030", "\u2039", "\u203a", "\u2022", "\u201a", "\u201e",
    "\u0080", "\u0081", "\u008d", "\u008f", "\u0090", "\u009d", "\u009f", "\u0085",
    "\u03b1\u03b2\u03b3", "\u0416\u0438", "\u4e2d\u6587", "\u3042", "\U0001F600", "\U0001F1E9\U0001F1EA",
    "\U00010348", "\U0010FFFF", "\ufeff", "\ufffd", "\u0100", "\u0101", "\u2000", "\u21ff", "\u0300",
    "<a href=\"x?y=1&amp;z=2\">", "</p>", "&amp;", "&#128;", "&#x20AC;", "&eacute;",
    "%41", "%e9", "%C3%A9", "%2B", "%20", "%25", "%7e", "%00", "%FF", "+", "%", "%4", "%zz", "%G1", "%%",
    "100%", "%a", "%\u00e9",
};

inline constexpr std::string_view kMalformedPieces[] = {
    "\x80", "\xbf", "\xc3", "\xc0\xaf", "\xc1\xbf", "\xe0\x80\x80", "\xe0\x9f\xbf", "\xed\xa0\x80",
    "\xed\xbf\xbf", "\xf0\x80\x80\x80", "\xf0\x8f\xbf\xbf", "\xf4\x90\x80\x80", "\xf5\x80\x80\x80", "\xff",
    "\xfe", "\xe2\x82", "\xf0\x9f\x98", "\xf0\x9f", "\xe2", "\xc3\xc3", "\xe2\x82\xc3\xa9", "\xf8\x88\x80\x80\x80",
};

// A text of `pieces` random pieces; with `malformed`, about one piece in eight is
// a piece of UTF-8 that is not well-formed.
inline std::string WebText(std::mt19937_64& rng, size_t pieces, bool malformed) {
  std::uniform_int_distribution<size_t> good(0, std::size(kWellFormedPieces) - 1);
  std::uniform_int_distribution<size_t> bad(0, std::size(kMalformedPieces) - 1);
  std::uniform_int_distribution<int> eighth(0, 7);
  std::string s;
  for (size_t i = 0; i < pieces; ++i) {
    if (malformed && eighth(rng) == 0) {
      s += kMalformedPieces[bad(rng)];
    } else {
      s += kWellFormedPieces[good(rng)];
    }
  }
  return s;
}

// Texts of many lengths, the short ones around the kernels' block sizes.
inline std::vector<std::string> WebTexts(std::mt19937_64& rng, bool malformed) {
  std::vector<std::string> out;
  for (size_t pieces : {1u, 2u, 3u, 5u, 8u, 11u, 16u, 24u, 40u, 64u, 100u, 300u, 1000u, 5000u}) {
    for (int copy = 0; copy < 6; ++copy) out.push_back(WebText(rng, pieces, malformed));
  }
  return out;
}

// Random bytes, any value, at lengths around the kernels' block sizes.
inline std::vector<std::string> RandomByteStrings(std::mt19937_64& rng) {
  std::uniform_int_distribution<int> byte(0, 255);
  std::vector<std::string> out;
  for (size_t length : {1u, 2u, 3u, 15u, 16u, 17u, 31u, 32u, 33u, 47u, 64u, 100u, 1000u, 65537u}) {
    std::string s(length, '\0');
    for (char& c : s) c = static_cast<char>(byte(rng));
    out.push_back(s);
  }
  return out;
}

// Whether `s` is well-formed UTF-8.
inline bool WellFormedUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto lead = static_cast<unsigned char>(s[i]);
    size_t n = 0;
    unsigned low = 0x80, high = 0xBF;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      n = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      n = 2;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      n = 3;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    for (size_t k = 1; k <= n; ++k) {
      if (i + k >= s.size()) return false;
      const auto c = static_cast<unsigned char>(s[i + k]);
      if (c < low || c > high) return false;
      low = 0x80;
      high = 0xBF;
    }
    i += n + 1;
  }
  return true;
}

}  // namespace zrv::testing

#endif  // ZRV_TESTS_DIFFERENTIAL_WEB_INPUTS_H_
