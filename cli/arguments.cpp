#include "arguments.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <variant>

#include <sys/stat.h>
#include <unistd.h>

#include "lowlevel/pages.h"

namespace zrv::cli {
namespace {

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr std::string_view kHexDigits = "0123456789ABCDEF";

// The encoding names of the ENC:TEXT and ENC+hex:HEX forms. "utf8" is only a
// +hex name: plain text already is UTF-8, so "utf8:x" stays the plain text it was.
struct NamedEncoding {
  std::string_view name;
  uint32_t encoding;
  bool converts;  // usable as ENC:TEXT
};
constexpr std::array<NamedEncoding, 6> kEncodingNames = {{
    {"utf8", EncodingUTF8, false},
    {"utf16", EncodingUTF16, true},
    {"utf32", EncodingUTF32, true},
    {"ascii", EncodingASCII, true},
    {"macroman", EncodingMacRoman, true},
    {"latin1", EncodingWindowsLatin1, true},
}};

const NamedEncoding* FindEncoding(std::string_view name) {
  for (const NamedEncoding& e : kEncodingNames) {
    if (e.name == name) return &e;
  }
  return nullptr;
}

void CheckLength(std::string_view bytes) {
  if (bytes.size() > kMaxStringBytes) {
    throw ArgumentError("longer than a host string can be (" + std::to_string(kMaxStringBytes) +
                        " bytes)");
  }
}

host::StringRef Bytes(std::string_view bytes, uint32_t encoding) {
  CheckLength(bytes);
  return host::MakeString(bytes, encoding);
}

std::string DecodeHexOrThrow(std::string_view hex) {
  std::optional<std::string> bytes = DecodeHex(hex);
  if (!bytes) {
    throw ArgumentError(QuoteForMessage(hex) + " is not hex (an even number of hex digits)");
  }
  return std::move(*bytes);
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

[[noreturn]] void ThrowTooLong(std::string_view what) {
  throw ArgumentError(std::string(what) + " is longer than a host string can be (" +
                      std::to_string(kMaxStringBytes) + " bytes)");
}

[[noreturn]] void ThrowUnreadable(std::string_view what) {
  throw ArgumentError("cannot read " + std::string(what) + ": " + std::strerror(errno));
}

// Bytes gathered from a stream whose length is not known ahead. They live in a
// mapping of their own (lowlevel/pages.h) that, on Linux, grows by remapping: its
// pages move to the larger range instead of being copied, and, advised as 2 MiB
// pages, the whole input is faulted in a few hundred steps rather than one per 4 KiB. Gathering then costs little
// more than the reading itself.
class GatheredBytes {
 public:
  GatheredBytes() = default;
  GatheredBytes(const GatheredBytes&) = delete;
  GatheredBytes& operator=(const GatheredBytes&) = delete;
  ~GatheredBytes() {
    if (data_ != nullptr) lowlevel::SystemPages().unmap({data_, mapped_});
  }

  std::string_view view() const { return {data_, size_}; }

  // Reads `f` to its end, refusing more than `limit` bytes (at most one byte more
  // is ever stored). `what` names the source in messages.
  void ReadAll(std::FILE* f, std::string_view what, size_t limit) {
    for (;;) {
      if (size_ == capacity_) Grow(std::min(std::max(capacity_ * 2, kFirstCapacity), limit + 1));
      size_ += std::fread(data_ + size_, 1, capacity_ - size_, f);
      if (size_ > limit) ThrowTooLong(what);
      if (size_ < capacity_) {  // fread stops short only at the end or on an error
        if (std::ferror(f)) ThrowUnreadable(what);
        return;
      }
    }
  }

 private:
  static constexpr size_t kFirstCapacity = size_t{2} << 20;

  // Where the system cannot move pages, the bytes gathered so far are copied into
  // the new mapping: doubling keeps that to about one copy of the input.
  void Grow(size_t capacity) {
    const lowlevel::PageForm& pages = lowlevel::SystemPages();
    const size_t length = (capacity + lowlevel::kPageBytes - 1) / lowlevel::kPageBytes * lowlevel::kPageBytes;
    lowlevel::Pages grown{data_, mapped_};
    if (data_ == nullptr) {
      grown = pages.map(length);
      if (grown.base == nullptr) throw std::bad_alloc();
    } else if (pages.remap == nullptr || !pages.remap(&grown, length)) {
      grown = pages.map(length);
      if (grown.base == nullptr) throw std::bad_alloc();
      std::memcpy(grown.base, data_, size_);
      pages.unmap({data_, mapped_});
    }
    data_ = grown.base;
    mapped_ = grown.length;
    capacity_ = capacity;
  }

  char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;  // what may be stored; the mapping is that in whole pages
  size_t mapped_ = 0;
};

// The bytes of `f` from where it stands to its end, as a host string tagged
// `encoding`. A regular file, whose size is known, is read in one go straight
// into the string's own bytes: the input is held once, not gathered and then
// copied. Anything else (a pipe, a terminal, a file that reports no size, as those
// of /proc do) is read in chunks and copied once. A file that grows while it is
// read is read to its new end.
host::StringRef ReadAll(std::FILE* f, std::string_view what, uint32_t encoding) {
  struct stat info {};
  const off_t position = ftello(f);
  if (fstat(fileno(f), &info) == 0 && S_ISREG(info.st_mode) && position >= 0 && info.st_size > position) {
    const auto size = static_cast<uint64_t>(info.st_size - position);
    if (size > kMaxStringBytes) ThrowTooLong(what);
    host::StringRef s = host::MakeStringFilled(static_cast<size_t>(size), encoding, [&](char* content, size_t capacity) {
      const size_t n = std::fread(content, 1, capacity, f);
      if (n < capacity && std::ferror(f)) ThrowUnreadable(what);
      return n;
    });
    const int next = std::fgetc(f);
    if (next == EOF) {
      if (std::ferror(f)) ThrowUnreadable(what);
      return s;
    }
    std::ungetc(next, f);
    const std::string_view head = s.bytes();
    GatheredBytes gathered;
    gathered.ReadAll(f, what, kMaxStringBytes - head.size());
    const std::string_view rest = gathered.view();
    return host::MakeStringFilled(head.size() + rest.size(), encoding, [&](char* content, size_t) {
      std::memcpy(content, head.data(), head.size());
      if (!rest.empty()) std::memcpy(content + head.size(), rest.data(), rest.size());
      return head.size() + rest.size();
    });
  }
  GatheredBytes gathered;
  gathered.ReadAll(f, what, kMaxStringBytes);
  return Bytes(gathered.view(), encoding);
}

bool IsEncodingWord(std::string_view word) {
  if (word.empty() || !std::isalpha(static_cast<unsigned char>(word.front()))) return false;
  return std::all_of(word.begin(), word.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

[[noreturn]] void ThrowUnknownEncoding(std::string_view word, std::string_view arg) {
  std::string names;
  for (const NamedEncoding& e : kEncodingNames) {
    if (!names.empty()) names += ", ";
    names += e.name;
  }
  throw ArgumentError("no encoding named " + QuoteForMessage(word) + " in " + QuoteForMessage(arg) +
                      "; the encodings are " + names + " (text:TEXT passes any text literally)");
}

}  // namespace

int32_t ParseInteger(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  int base = 10;
  if (digits.size() >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    digits.remove_prefix(2);
  }
  if (digits.empty()) throw ArgumentError(QuoteForMessage(text) + " is not an integer");
  // The syntax is checked in full before the range, so "99999999999x" is reported
  // as not an integer rather than as too large. The magnitude stops growing past
  // 2^31, so it cannot wrap however many digits there are.
  constexpr int64_t kLimit = int64_t{1} << 31;
  int64_t magnitude = 0;
  for (char c : digits) {
    const int v = HexDigitValue(c);
    if (v < 0 || v >= base) throw ArgumentError(QuoteForMessage(text) + " is not an integer");
    if (magnitude <= kLimit) magnitude = magnitude * base + v;
  }
  if (magnitude > (negative ? kLimit : kLimit - 1)) {
    throw ArgumentError(QuoteForMessage(text) + " does not fit in a 32-bit integer");
  }
  return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

double ParseDouble(std::string_view text) {
  // strtod would skip leading white space; a number written with a blank in front is
  // more likely a quoting slip than meant, and trailing blanks are refused anyway.
  const std::string copy(text);
  if (copy.empty() || std::isspace(static_cast<unsigned char>(copy.front()))) {
    throw ArgumentError(QuoteForMessage(text) + " is not a number");
  }
  char* end = nullptr;
  const double d = std::strtod(copy.c_str(), &end);
  if (end != copy.data() + copy.size()) {
    throw ArgumentError(QuoteForMessage(text) + " is not a number");
  }
  // Out of range, strtod reads the nearest double: ±inf for "1e999", 0 for "1e-400".
  return d;
}

bool ParseBoolean(std::string_view text) {
  if (text == "true" || text == "1") return true;
  if (text == "false" || text == "0") return false;
  throw ArgumentError(QuoteForMessage(text) + " is not a boolean (true, false, 1 or 0)");
}

std::string FormatDouble(double d) {
  // The longest shortest-form double ("-2.2250738585072014e-308") has 24 characters.
  std::array<char, 64> buffer;
  const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), d);
  if (ec != std::errc()) return "?";
  return std::string(buffer.data(), end);
}

host::StringRef ArgumentInput::ReadFile(const std::string& path, uint32_t encoding) const {
  // The system takes a file name up to its first NUL; a name holding one would open
  // another file than the one written.
  if (path.find('\0') != std::string::npos) {
    throw ArgumentError(QuoteForMessage(path) + " is no file name: it holds a NUL byte");
  }
  const std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path.c_str(), "rb"));
  if (!f) throw ArgumentError("cannot read " + QuoteForMessage(path) + ": " + std::strerror(errno));
  if (!standard_input_available_) {
    // /dev/stdin, /proc/self/fd/0 or the batch file's own name: reading it would
    // take the calls that follow as this argument's bytes, or read them twice.
    struct stat file {}, input {};
    if (fstat(fileno(f.get()), &file) == 0 && fstat(STDIN_FILENO, &input) == 0 &&
        file.st_dev == input.st_dev && file.st_ino == input.st_ino) {
      throw ArgumentError(QuoteForMessage(path) +
                          " is standard input, which holds the calls here, so it cannot be read");
    }
  }
  return ReadAll(f.get(), QuoteForMessage(path), encoding);
}

const host::StringRef& ArgumentInput::StandardInput() {
  if (!standard_input_available_) {
    throw ArgumentError("- (standard input) is not available here");
  }
  if (!standard_input_) standard_input_ = ReadAll(stdin, "standard input", EncodingNone);
  return *standard_input_;
}

host::StringRef ArgumentInput::StandardInput(uint32_t encoding) {
  const host::StringRef& raw = StandardInput();
  if (encoding == EncodingNone) return raw;
  return Bytes(raw.bytes(), encoding);
}

std::optional<StreamSource> FindStreamSource(std::string_view arg) {
  if (arg == "-") return StreamSource{EncodingNone, true, {}};
  if (arg.starts_with("file:")) return StreamSource{EncodingNone, false, std::string(arg.substr(5))};
  const size_t plus = arg.find('+');
  if (plus == std::string_view::npos) return std::nullopt;
  const std::string_view word = arg.substr(0, plus);
  const std::string_view form = arg.substr(plus + 1);
  const bool is_input = form == "-";
  const bool is_file = form.starts_with("file:");
  if (!(is_input || is_file) || !IsEncodingWord(word)) return std::nullopt;
  const NamedEncoding* e = FindEncoding(word);
  if (e == nullptr) ThrowUnknownEncoding(word, arg);
  return StreamSource{e->encoding, is_input, is_file ? std::string(form.substr(5)) : std::string()};
}

host::StringRef MakeStringArgument(std::string_view arg, ArgumentInput& input) {
  if (arg == "nil") return host::StringRef();
  if (std::optional<StreamSource> source = FindStreamSource(arg)) {
    if (source->standard_input) return input.StandardInput(source->encoding);
    return input.ReadFile(source->path, source->encoding);
  }
  const size_t colon = arg.find(':');
  if (colon != std::string_view::npos) {
    const std::string_view prefix = arg.substr(0, colon);
    const std::string_view rest = arg.substr(colon + 1);
    if (prefix == "text") return Bytes(rest, EncodingUTF8);
    if (prefix == "raw") return Bytes(rest, EncodingNone);
    if (prefix == "hex") return Bytes(DecodeHexOrThrow(rest), EncodingNone);
    constexpr std::string_view kHexSuffix = "+hex";
    if (prefix.ends_with(kHexSuffix) &&
        IsEncodingWord(prefix.substr(0, prefix.size() - kHexSuffix.size()))) {
      const std::string_view word = prefix.substr(0, prefix.size() - kHexSuffix.size());
      const NamedEncoding* e = FindEncoding(word);
      if (e == nullptr) ThrowUnknownEncoding(word, arg);
      return Bytes(DecodeHexOrThrow(rest), e->encoding);
    }
    if (const NamedEncoding* e = FindEncoding(prefix); e != nullptr && e->converts) {
      CheckLength(rest);
      // Converting nothing gives nothing: the empty string in that encoding.
      if (rest.empty()) return host::MakeString("", e->encoding);
      host::StringRef s = host::MakeText(rest, e->encoding);
      if (s.is_nil()) {
        throw ArgumentError("the host cannot convert " + QuoteForMessage(rest) + " to " +
                            std::string(e->name));
      }
      return s;
    }
  }
  return Bytes(arg, EncodingUTF8);
}

host::Value ParseValue(host::Type type, std::string_view arg, ArgumentInput& input) {
  switch (type) {
    case host::Type::kString:
      try {
        return MakeStringArgument(arg, input);
      } catch (const host::HostError& e) {
        // The host refusing to make a string (a conversion it cannot size) is a
        // property of this argument, reported like the others.
        throw ArgumentError(e.what());
      }
    case host::Type::kInteger:
      return ParseInteger(arg);
    case host::Type::kDouble:
      return ParseDouble(arg);
    case host::Type::kBoolean:
      return ParseBoolean(arg);
  }
  throw ArgumentError("a parameter of an unknown type");
}

std::string FormatValue(const host::Value& value, StringStyle style, bool terminal) {
  return std::visit(
      [&](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, host::StringRef>) {
          switch (style) {
            case StringStyle::kBytes:
              if (v.is_nil()) return {};
              return std::string(v.bytes()) + (terminal ? "\n" : "");
            case StringStyle::kHex:
              return (v.is_nil() ? std::string("nil") : EncodeHex(v.bytes())) + "\n";
            case StringStyle::kDescribe:
              return DescribeString(v) + "\n";
          }
          return {};
        } else if constexpr (std::is_same_v<T, bool>) {
          return v ? "true\n" : "false\n";
        } else if constexpr (std::is_same_v<T, double>) {
          return FormatDouble(v) + "\n";
        } else {
          return std::to_string(v) + "\n";
        }
      },
      value);
}

std::string QuoteForMessage(std::string_view text) {
  constexpr size_t kMaxShown = 60;
  bool cut = false;
  if (text.size() > kMaxShown) {
    size_t n = kMaxShown;
    // Back up to the start of a UTF-8 sequence, so the cut shows no broken character.
    // Binary text has no such start; three steps are the most a character needs.
    for (int step = 0; step < 3 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80; ++step) {
      --n;
    }
    text = text.substr(0, n);
    cut = true;
  }
  std::string out = "\"";
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F || c == '"' || c == '\\') {
      out += "\\x";
      out.push_back(kHexDigits[b >> 4]);
      out.push_back(kHexDigits[b & 15]);
    } else {
      out.push_back(c);
    }
  }
  out += cut ? "\"..." : "\"";
  return out;
}

}  // namespace zrv::cli
