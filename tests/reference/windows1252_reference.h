// Plain models of the WHATWG Windows-1252 codec, written for clarity rather than
// speed, with the code points of 0x80..0x9F typed out from the WHATWG index
// (independently of the plug-in's generated table). UTF-8 is read one code point
// at a time, a broken sequence as U+FFFD over its maximal subpart. An empty result
// stands for the plug-in's nil.
#ifndef ZRV_TESTS_REFERENCE_WINDOWS1252_REFERENCE_H_
#define ZRV_TESTS_REFERENCE_WINDOWS1252_REFERENCE_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace zrv::reference {

inline constexpr uint32_t kWhatwgWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 0x88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 0x98
};

inline uint32_t Windows1252CodePoint(unsigned char b) {
  return b >= 0x80 && b < 0xA0 ? kWhatwgWindows1252High[b - 0x80] : b;
}

inline void AppendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
  } else if (c < 0x10000) {
    out += {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
            static_cast<char>(0x80 | (c & 0x3F))};
  } else {
    out += {static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
            static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
  }
}

inline std::string Windows1252Decode(std::string_view bytes) {
  std::string out;
  for (char b : bytes) AppendUtf8(out, Windows1252CodePoint(static_cast<unsigned char>(b)));
  return out;
}

// The code point at in[*i], moving *i past it (U+FFFD over a maximal subpart).
inline uint32_t NextCodePoint(std::string_view in, size_t* i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(in[*i + k]); };
  const unsigned lead = byte(0);
  size_t need = 0;
  uint32_t c = 0;
  unsigned low = 0x80, high = 0xBF;
  if (lead < 0x80) {
    ++*i;
    return lead;
  }
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1, c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2, c = lead & 0x0F;
    low = lead == 0xE0 ? 0xA0 : 0x80;
    high = lead == 0xED ? 0x9F : 0xBF;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3, c = lead & 0x07;
    low = lead == 0xF0 ? 0x90 : 0x80;
    high = lead == 0xF4 ? 0x8F : 0xBF;
  } else {
    ++*i;
    return 0xFFFD;
  }
  for (size_t k = 1; k <= need; ++k) {
    if (*i + k >= in.size() || byte(k) < low || byte(k) > high) {
      *i += k;
      return 0xFFFD;
    }
    c = (c << 6) | (byte(k) & 0x3F);
    low = 0x80, high = 0xBF;
  }
  *i += need + 1;
  return c;
}

// `unmappable`: 0 drop, 1 "?", 2 "&#N;".
inline std::string Windows1252Encode(std::string_view utf8, int32_t unmappable) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    const uint32_t c = NextCodePoint(utf8, &i);
    int byte = -1;
    for (unsigned b = 0; b < 256 && byte < 0; ++b) {
      if (Windows1252CodePoint(static_cast<unsigned char>(b)) == c) byte = static_cast<int>(b);
    }
    if (byte >= 0) {
      out += static_cast<char>(byte);
    } else if (unmappable == 1) {
      out += '?';
    } else if (unmappable == 2) {
      out += "&#" + std::to_string(c) + ";";
    }
  }
  return out;
}

}  // namespace zrv::reference

#endif  // ZRV_TESTS_REFERENCE_WINDOWS1252_REFERENCE_H_
