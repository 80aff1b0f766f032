#include "streaming.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numeric>
#include <string>

namespace zrv::cli {
namespace {

constexpr size_t kKiB = 1024;
constexpr size_t kMiB = 1024 * kKiB;

// Where a function's input may be cut.
enum class CutRule {
  kAnywhere,    // byte by byte
  kEven,        // pairs of bytes from the start
  kUrlWalk,     // where the URL decoder's walk stands
  kPeriod,      // multiples of a period (the bitwise operations' key)
  kHtmlEncode,  // between characters
  kHtmlDecode,  // between characters, where no reference or surrogate pair is parted
};

struct StreamedFunction {
  std::string_view name;
  CutRule rule;
  // Input bytes per piece. A piece, its result and the host's copy of it then stay
  // in a core's own cache (the hex encoder writes 2 bytes per input byte, the URL
  // encoder up to 3, the HTML encoder up to 16 bytes of UTF-16: "&#65533;"), and the
  // blocks the plug-in and the host take for them are reused from piece to piece
  // rather than mapped afresh. Pieces of 1 MiB took half as long again on the hex
  // encoder as 128 KiB ones; from 64 to 256 KiB made little difference.
  size_t piece_bytes;
  bool xor2 = false;     // the period also takes in the position's low 8 bits
  bool hex_dump = false;  // the period is a line of the dump (HexstringZRV)
};

constexpr std::array<StreamedFunction, 11> kStreamedFunctions = {{
    {"EncodingToHexZRV", CutRule::kAnywhere, 128 * kKiB},
    {"DecodingFromHexZRV", CutRule::kEven, 128 * kKiB},
    {"EncodingToURLZRV", CutRule::kAnywhere, 128 * kKiB},
    {"DecodingFromURLZRV", CutRule::kUrlWalk, 128 * kKiB},
    {"StringANDZRV", CutRule::kPeriod, 128 * kKiB},
    {"StringORZRV", CutRule::kPeriod, 128 * kKiB},
    {"StringXORZRV", CutRule::kPeriod, 128 * kKiB},
    {"StringXOR2ZRV", CutRule::kPeriod, 128 * kKiB, true},
    {"EncodingToHTMLZRV", CutRule::kHtmlEncode, 128 * kKiB},
    {"DecodingFromHTMLZRV", CutRule::kHtmlDecode, 128 * kKiB},
    {"HexstringZRV", CutRule::kPeriod, 128 * kKiB, false, true},
}};

// The longest key period streamed; a longer key is used whole.
constexpr size_t kMaxPeriod = 1 * kMiB;
// Bytes read past a piece's end before it is cut, so a rule can see what follows:
// the URL walk looks two bytes on, the character boundary one; the rest is margin.
constexpr size_t kLookahead = 4 * kKiB;
// How far back from a piece's end a cut is looked for before the piece grows.
constexpr size_t kCutSearch = 64 * kKiB;

const StreamedFunction* FindStreamedFunction(std::string_view registered_name) {
  for (const StreamedFunction& f : kStreamedFunctions) {
    if (f.name == registered_name) return &f;
  }
  return nullptr;
}

uint16_t Unit16(const char* p) {
  uint16_t u;
  std::memcpy(&u, p, sizeof u);
  return u;
}

uint32_t Unit32(const char* p) {
  uint32_t u;
  std::memcpy(&u, p, sizeof u);
  return u;
}

bool IsHighSurrogate(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }

// Whether `c` falls between two characters of `data` as the host converts it to
// UTF-16: never inside a UTF-8 sequence (nor between a lead byte and the
// continuation bytes of an ill-formed part, which the conversion replaces as one),
// nor inside a UTF-16 or UTF-32 unit, nor between the halves of a surrogate pair.
// Single-byte texts (raw bytes, read as Mac OS Roman, ASCII, Latin 1) part anywhere.
bool IsCharacterBoundary(std::string_view data, size_t c, uint32_t encoding) {
  switch (encoding) {
    case EncodingUTF8:
      return c == data.size() || (static_cast<unsigned char>(data[c]) & 0xC0) != 0x80;
    case EncodingUTF16:
      return c % 2 == 0 && !IsHighSurrogate(Unit16(data.data() + c - 2));
    case EncodingUTF32:
      return c % 4 == 0;
    default:
      return true;
  }
}

// Up to `wanted` UTF-16 units of the working form that end at `c`, as far as the
// HTML decoder's references can tell them apart: ASCII units are exact, other
// characters stand as 0xFFFF, and only UTF-16 and UTF-32 texts give surrogates.
// A UTF-8 continuation byte counts as no unit, so a stretch of the text holds at
// least as many real units as it gives here.
size_t UnitsBefore(std::string_view data, size_t c, uint32_t encoding, uint32_t* units,
                   size_t wanted) {
  size_t n = 0;
  // Units gathered backwards, then turned around.
  if (encoding == EncodingUTF16) {
    for (size_t p = c; n < wanted && p >= 2; p -= 2) units[n++] = Unit16(data.data() + p - 2);
  } else if (encoding == EncodingUTF32) {
    for (size_t p = c; n < wanted && p >= 4; p -= 4) {
      const uint32_t u = Unit32(data.data() + p - 4);
      units[n++] = u < 0x80 || IsHighSurrogate(u) ? u : 0xFFFF;
    }
  } else {
    for (size_t p = c; n < wanted && p >= 1; --p) {
      const auto b = static_cast<unsigned char>(data[p - 1]);
      if (encoding == EncodingUTF8 && (b & 0xC0) == 0x80) continue;
      units[n++] = b < 0x80 ? b : 0xFFFF;
    }
  }
  std::reverse(units, units + n);
  return n;
}

// What the reference `run` (the units between "&" and ";") decodes to when it is
// numeric, as the decoder reads it; 0 when it is not numeric or does not decode.
uint32_t NumericReference(const uint32_t* run, size_t length) {
  if (length == 0 || length > 6 || run[0] != '#') return 0;
  const bool hex = length >= 2 && run[1] == 'x';
  uint32_t value = 0;
  for (size_t i = hex ? 2 : 1; i < length; ++i) {
    const uint32_t u = run[i];
    int digit = -1;
    if (u >= '0' && u <= '9') digit = static_cast<int>(u - '0');
    if (hex && u >= 'a' && u <= 'f') digit = static_cast<int>(u - 'a' + 10);
    if (hex && u >= 'A' && u <= 'F') digit = static_cast<int>(u - 'A' + 10);
    if (u == '-') return 0;
    if (digit < 0) break;
    value = value * (hex ? 16 : 10) + static_cast<uint32_t>(digit);
  }
  return value;
}

// Whether the HTML decoder gives the same on both sides of `c` as across it. A
// reference runs from "&" to the next ";" (or the text's end) and is one only up to
// eight units long, so every "&" among the last units must be closed before the
// cut; and the decoded text must not end, before the cut, in a high surrogate that
// a low one after it would pair with. A numeric reference decodes to a surrogate
// only when it is "#" and five digits or "#x" and four, all within the units
// looked at.
bool HtmlDecoderMayCut(std::string_view data, size_t c, uint32_t encoding) {
  constexpr size_t kWindow = 12;  // more than the nine units a reference can take
  std::array<uint32_t, kWindow> units{};
  const size_t n = UnitsBefore(data, c, encoding, units.data(), kWindow);
  size_t last_ampersand = n;
  for (size_t i = n; i-- > 0;) {
    if (units[i] == '&') {
      last_ampersand = i;
      break;
    }
  }
  if (last_ampersand < n) {
    const uint32_t* const begin = units.data();
    if (std::find(begin + last_ampersand, begin + n, static_cast<uint32_t>(';')) == begin + n) return false;
  }
  if (n == 0) return true;
  if (IsHighSurrogate(units[n - 1])) return false;
  if (units[n - 1] == ';') {
    for (size_t i = n - 1; i-- > 0;) {
      if (units[i] == ';') break;
      if (units[i] == '&') {
        // Values past the surrogates are kept out too: what the decoder makes of a
        // five-digit value above 0xFFFF is its own affair.
        if (NumericReference(&units[i + 1], n - 2 - i) >= 0xD800) return false;
        break;
      }
    }
  }
  return true;
}

// The input of a streamed call, read with read(2) into a buffer that holds a piece
// and what follows it. Consumed bytes are dropped by moving a start mark; what is
// left (a lookahead's few KiB) is moved to the front only when a fill would run past
// the buffer's end.
class PieceReader {
 public:
  explicit PieceReader(int fd) : fd_(fd) {}

  std::string_view buffered() const { return {buffer_.get() + start_, filled_ - start_}; }
  bool at_end() const { return at_end_; }

  // Reads until `wanted` bytes are buffered or the input ends. False for a read
  // error, with errno set.
  bool Fill(size_t wanted) {
    const size_t held = filled_ - start_;
    if (start_ + wanted > capacity_) {
      if (wanted > capacity_) {
        std::unique_ptr<char[]> larger(new char[wanted]);
        if (held > 0) std::memcpy(larger.get(), buffer_.get() + start_, held);
        buffer_ = std::move(larger);
        capacity_ = wanted;
      } else if (held > 0) {
        std::memmove(buffer_.get(), buffer_.get() + start_, held);
      }
      start_ = 0;
      filled_ = held;
    }
    while (filled_ - start_ < wanted && !at_end_) {
      const ssize_t n = read(fd_, buffer_.get() + filled_, start_ + wanted - filled_);
      if (n > 0) {
        filled_ += static_cast<size_t>(n);
      } else if (n == 0) {
        at_end_ = true;
      } else if (errno != EINTR) {
        return false;
      }
    }
    return true;
  }

  // Drops the first `count` buffered bytes.
  void Consume(size_t count) {
    start_ += count;
    if (start_ == filled_) start_ = filled_ = 0;
  }

  // Moves up to `count` bytes of the input into `out`: the buffered ones first, then
  // straight from the input, with no stop in the buffer. Returns how many, fewer
  // only at the input's end. False for a read error, with errno set.
  bool Take(char* out, size_t count, size_t* taken) {
    const size_t held = std::min(count, filled_ - start_);
    if (held > 0) std::memcpy(out, buffer_.get() + start_, held);
    Consume(held);
    if (filled_ == 0) {
      // Drained: the rest goes around the buffer, which is given back.
      buffer_.reset();
      capacity_ = 0;
    }
    size_t done = held;
    while (done < count && !at_end_) {
      const ssize_t n = read(fd_, out + done, count - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
      } else if (n == 0) {
        at_end_ = true;
      } else if (errno != EINTR) {
        *taken = done;
        return false;
      }
    }
    *taken = done;
    return true;
  }

 private:
  int fd_;
  std::unique_ptr<char[]> buffer_;
  size_t capacity_ = 0;
  size_t start_ = 0;
  size_t filled_ = 0;
  bool at_end_ = false;
};

// Progress on standard error: bytes done, of the total when it is known, and the
// rate, at most a few times a second, on one line cleared at the end.
class Progress {
 public:
  Progress(bool shown, std::optional<uint64_t> total) : shown_(shown), total_(total) {
    start_ = Now();
    last_ = start_;
  }
  ~Progress() {
    if (drawn_) std::fputs("\r\033[K", stderr);
  }

  void Update(uint64_t done) {
    if (!shown_) return;
    const double now = Now();
    if (now - last_ < 0.25) return;
    last_ = now;
    const double rate = static_cast<double>(done) / std::max(now - start_, 1e-3);
    char line[160];
    if (total_ && *total_ > 0) {
      const int percent = static_cast<int>(100.0 * static_cast<double>(done) / static_cast<double>(*total_));
      std::snprintf(line, sizeof line, "\rzrv: %s of %s (%d%%), %s/s\033[K", Size(done).c_str(),
                    Size(*total_).c_str(), percent, Size(static_cast<uint64_t>(rate)).c_str());
    } else {
      std::snprintf(line, sizeof line, "\rzrv: %s, %s/s\033[K", Size(done).c_str(),
                    Size(static_cast<uint64_t>(rate)).c_str());
    }
    std::fputs(line, stderr);
    drawn_ = true;
  }

 private:
  static double Now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
  }

  static std::string Size(uint64_t bytes) {
    char text[32];
    if (bytes >= 1000000000) {
      std::snprintf(text, sizeof text, "%.2f GB", static_cast<double>(bytes) / 1e9);
    } else if (bytes >= 1000000) {
      std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    } else {
      std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
    }
    return text;
  }

  bool shown_;
  std::optional<uint64_t> total_;
  double start_ = 0;
  double last_ = 0;
  bool drawn_ = false;
};

// Whether `path` names standard input's own file (/dev/stdin, /proc/self/fd/0, or
// the file standard input was opened on).
bool IsStandardInput(const std::string& path) {
  struct stat file {}, input {};
  return stat(path.c_str(), &file) == 0 && fstat(STDIN_FILENO, &input) == 0 && file.st_dev == input.st_dev &&
         file.st_ino == input.st_ino;
}

struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd > STDERR_FILENO) close(fd);
  }
};

// Writes the pieces' results in the style asked for; nil pieces add nothing.
class PieceWriter {
 public:
  PieceWriter(const StreamSettings& settings, const StreamHooks& hooks)
      : settings_(settings), hooks_(hooks) {}

  // `skip` leading bytes of the result are not part of the output.
  void Add(const host::StringRef& result, size_t skip) {
    if (result.is_nil()) return;
    const std::string_view bytes = result.bytes().substr(std::min(skip, result.bytes().size()));
    if (!any_ && settings_.style == StringStyle::kDescribe) {
      hooks_.write(host::EncodingName(result.encoding()) + " ");
    }
    any_ = true;
    if (settings_.style == StringStyle::kBytes) {
      hooks_.write(bytes);
    } else if (!bytes.empty()) {
      hooks_.write(EncodeHex(bytes));
    }
  }

  void End() {
    if (settings_.style == StringStyle::kBytes) {
      if (any_ && settings_.terminal) hooks_.write("\n");
    } else {
      hooks_.write(any_ ? "\n" : "nil\n");
    }
  }

 private:
  const StreamSettings& settings_;
  const StreamHooks& hooks_;
  bool any_ = false;
};

// The input bytes of one line of the hex dump `call` makes of `total` bytes, where
// its pieces may be cut: a line of an even number of digits holds half as many
// bytes, one of an odd number parts a byte, so two lines do. Pieces of whole lines
// dump as the whole does, the last one's filler included. nullopt where the call
// must be made whole: a group or line length that gives nil, a line longer than
// kMaxPeriod, a zero byte in the line's start, end or spacer (the result stops at
// the first one, in whichever piece), or a result past a host string's length
// (which the whole call gives as nil).
std::optional<size_t> HexDumpLineBytes(const PreparedCall& call, uint64_t total) {
  const auto* hexlen = std::get_if<int32_t>(&call.args[1]);
  const auto* linelen = std::get_if<int32_t>(&call.args[2]);
  if (hexlen == nullptr || linelen == nullptr || *hexlen <= 0 || *linelen <= 0) return std::nullopt;
  uint64_t pieces_length[3] = {0, 0, 0};  // line start, line end, spacer
  for (size_t i = 0; i < 3; ++i) {
    const auto* s = std::get_if<host::StringRef>(&call.args[3 + i]);
    if (s == nullptr) return std::nullopt;
    if (s->is_nil()) continue;
    if (s->bytes().find('\0') != std::string_view::npos) return std::nullopt;
    pieces_length[i] = s->bytes().size();
  }
  const uint64_t digits = static_cast<uint64_t>(*hexlen) * static_cast<uint64_t>(*linelen);
  const uint64_t bytes = digits % 2 == 0 ? digits / 2 : digits;
  if (bytes > kMaxPeriod) return std::nullopt;
  const uint64_t lines = (2 * total + digits - 1) / digits;
  const uint64_t line_length = pieces_length[0] + pieces_length[1] + digits +
                               (static_cast<uint64_t>(*linelen) - 1) * pieces_length[2];
  if (lines > 0 && line_length > kMaxStringBytes / lines) return std::nullopt;
  return static_cast<size_t>(bytes);
}

}  // namespace

size_t StreamPieceBytes(std::string_view name) {
  if (const char* knob = std::getenv("ZRV_STREAM_PIECE_BYTES"); knob != nullptr && *knob != '\0') {
    char* end = nullptr;
    const unsigned long long n = std::strtoull(knob, &end, 10);
    if (*end == '\0' && n > 0) return static_cast<size_t>(std::min<unsigned long long>(n, 256 * kMiB));
  }
  const StreamedFunction* f = FindStreamedFunction(name);
  return f != nullptr ? f->piece_bytes : 1 * kMiB;
}

std::optional<StreamedCall> StreamCall(const host::Plugin& plugin, std::string_view name,
                                       const std::vector<std::string_view>& args,
                                       ArgumentInput& input, const StreamSettings& settings,
                                       const StreamHooks& hooks) {
  if (args.empty()) return std::nullopt;
  const host::Method* method = nullptr;
  try {
    method = &plugin.Resolve(name, args.size());
  } catch (const host::HostError&) {
    return std::nullopt;
  }
  const StreamedFunction* function = FindStreamedFunction(method->declaration.name);
  if (function == nullptr) return std::nullopt;

  std::optional<StreamSource> source;
  try {
    source = FindStreamSource(args[0]);
    // Standard input read by another argument as well goes whole to both, in the
    // order the arguments stand: a key read from it before the data must be read
    // only once, which a call made whole after all could not do.
    for (size_t i = 1; source && i < args.size(); ++i) {
      const std::optional<StreamSource> other = FindStreamSource(args[i]);
      if (other && (other->standard_input || IsStandardInput(other->path))) return std::nullopt;
    }
  } catch (const ArgumentError&) {
    return std::nullopt;
  }
  if (!source) return std::nullopt;

  // The input is opened before the other arguments are read: a whole call made
  // instead then finds them as they were.
  int fd = STDIN_FILENO;
  std::string what = "standard input";
  if (!source->standard_input) {
    if (source->path.find('\0') != std::string::npos) return std::nullopt;
    fd = open(source->path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    what = QuoteForMessage(source->path);
  }
  const FdCloser closer{source->standard_input ? -1 : fd};

  // The other arguments as a whole call reads them; the first is filled in per piece.
  std::vector<std::string_view> rest = args;
  rest[0] = "nil";
  std::optional<PreparedCall> call;
  try {
    call = PrepareCall(plugin, name, rest, input);
  } catch (const CallError&) {
    return std::nullopt;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }

  std::optional<uint64_t> total;
  if (struct stat info {}; fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    const off_t position = lseek(fd, 0, SEEK_CUR);
    if (position >= 0 && info.st_size >= position) total = static_cast<uint64_t>(info.st_size - position);
  }

  size_t piece = std::max<size_t>(StreamPieceBytes(method->declaration.name), 4);
  size_t period = 1;
  if (function->hex_dump) {
    if (!total) return std::nullopt;
    const std::optional<size_t> line = HexDumpLineBytes(*call, *total);
    if (!line) return std::nullopt;
    period = *line;
    piece = (piece + period - 1) / period * period;
  } else if (function->rule == CutRule::kPeriod) {
    const auto* key = std::get_if<host::StringRef>(&call->args[1]);
    if (key == nullptr || key->is_nil()) return std::nullopt;
    period = std::max<size_t>(key->bytes().size(), 1);
    if (function->xor2) period = std::lcm(period, size_t{256});
    if (period > kMaxPeriod) return std::nullopt;
    piece = (piece + period - 1) / period * period;
  } else if (function->rule == CutRule::kEven) {
    piece += piece % 2;
  }

  PieceReader reader(fd);
  if (!reader.Fill(piece + kLookahead)) {
    // Nothing is read yet: the whole call reads the input again and reports why it cannot.
    return std::nullopt;
  }

  const bool html = function->rule == CutRule::kHtmlEncode || function->rule == CutRule::kHtmlDecode;
  // "a" in the input's encoding, put in front of the HTML functions' later pieces.
  std::string prefix;
  if (html) {
    if (source->encoding == EncodingUTF16) {
      const uint16_t a = 'a';
      prefix.assign(reinterpret_cast<const char*>(&a), sizeof a);
    } else if (source->encoding == EncodingUTF32) {
      const uint32_t a = 'a';
      prefix.assign(reinterpret_cast<const char*>(&a), sizeof a);
    } else {
      prefix = "a";
    }
  }

  // Filled in member by member: g++ 12 with the sanitizers takes the moved-from
  // empty raise of a braced CallResult for one read uninitialised.
  StreamedCall outcome;
  outcome.method = method;
  PieceWriter writer(settings, hooks);
  Progress progress(settings.progress && isatty(STDERR_FILENO) == 1, total);
  uint64_t done = 0;
  bool first = true;
  size_t target = piece;
  // Where the cut is known before the bytes are seen (anywhere, pairs, periods),
  // each piece is read from the input straight into the call's string: no stop in
  // the reader's buffer and no copy from it. The first piece, read whole above to
  // learn whether the input reads at all, comes from the buffer.
  const bool direct = !html && (function->rule == CutRule::kAnywhere || function->rule == CutRule::kEven ||
                                function->rule == CutRule::kPeriod);
  while (true) {
    size_t cut = 0;
    if (direct) {
      if (!first && reader.buffered().empty() && reader.at_end()) break;
      bool failed = false;
      host::StringRef bytes = host::MakeStringFilled(target, source->encoding, [&](char* content, size_t) {
        failed = !reader.Take(content, target, &cut);
        return cut;
      });
      if (failed) throw StreamReadError("cannot read " + what + ": " + std::strerror(errno));
      if (cut == 0 && !first) break;
      call->args[0] = std::move(bytes);
    } else {
      const std::string_view data = reader.buffered();
      if (data.empty() && !first) break;
      if (reader.at_end() && data.size() <= target) {
        cut = data.size();
      } else {
        switch (function->rule) {
          case CutRule::kAnywhere:
          case CutRule::kEven:
          case CutRule::kPeriod:
            cut = target;  // a multiple of the pair or period already
            break;
          case CutRule::kUrlWalk: {
            // The walk from the piece's start, which is where a walk stands: each "%"
            // takes the two bytes after it. A step runs across a place only from a "%"
            // one or two bytes before it, so a place with no "%" there is where every
            // walk stands: the last such place before the piece's end is the cut. In
            // a long run of "%" there is none, and the walk itself tells.
            const char* const d = data.data();
            for (size_t c = target; c > 0 && c + kCutSearch > target; --c) {
              if (d[c - 1] != '%' && (c < 2 || d[c - 2] != '%')) {
                cut = c;
                break;
              }
            }
            if (cut == 0) {
              size_t i = 0;
              while (i < target) {
                const void* percent = std::memchr(d + i, '%', target - i);
                if (percent == nullptr) {
                  i = target;
                } else {
                  i = static_cast<size_t>(static_cast<const char*>(percent) - d) + 3;
                }
              }
              cut = std::min(i, data.size());
            }
            break;
          }
          case CutRule::kHtmlEncode:
          case CutRule::kHtmlDecode:
            for (size_t c = target; c > 0 && c + kCutSearch > target; --c) {
              if (IsCharacterBoundary(data, c, source->encoding) &&
                  (function->rule == CutRule::kHtmlEncode || HtmlDecoderMayCut(data, c, source->encoding))) {
                cut = c;
                break;
              }
            }
            break;
        }
        if (cut == 0) {
          // No place to cut near the piece's end: the piece grows until there is one,
          // or until it holds the rest of the input.
          target *= 2;
          if (!reader.Fill(target + kLookahead)) {
            throw StreamReadError("cannot read " + what + ": " + std::strerror(errno));
          }
          continue;
        }
      }

      const std::string_view bytes = data.substr(0, cut);
      const std::string_view front = first ? std::string_view() : std::string_view(prefix);
      if (bytes.size() + front.size() > kMaxStringBytes) {
        throw StreamReadError(method->declaration.name + ": no place to cut " + what +
                              " within a host string's length");
      }
      const size_t length = front.size() + bytes.size();
      call->args[0] = host::MakeStringFilled(length, source->encoding, [&](char* content, size_t) {
        if (!front.empty()) std::memcpy(content, front.data(), front.size());
        if (!bytes.empty()) std::memcpy(content + front.size(), bytes.data(), bytes.size());
        return length;
      });
    }
    const bool prefixed = html && !first;
    bool counted = true;
    host::CallResult result = hooks.call(*call, &counted);
    call->args[0] = host::StringRef();
    outcome.counted = outcome.counted && counted;
    if (const auto* s = std::get_if<host::StringRef>(&result.value)) {
      // The "a" in front comes out as the result's first byte.
      writer.Add(*s, prefixed ? 1 : 0);
    }
    if (result.out_of_memory) {
      outcome.result.out_of_memory = true;
      return outcome;  // the output is incomplete; nothing more is worth writing
    }
    if (result.exception) {
      outcome.result.exception = std::move(result.exception);
      writer.End();
      return outcome;
    }
    done += cut;
    progress.Update(done);
    first = false;
    target = piece;
    if (direct) continue;
    reader.Consume(cut);
    if (reader.buffered().empty() && reader.at_end()) break;
    if (!reader.Fill(target + kLookahead)) {
      throw StreamReadError("cannot read " + what + ": " + std::strerror(errno));
    }
  }
  writer.End();
  return outcome;
}

}  // namespace zrv::cli
