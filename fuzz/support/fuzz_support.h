// What every fuzz target needs: the built plug-in loaded into the stand-in host,
// arguments cut from the fuzz input, calls that check the host's reference count and
// the result's encoding, and a failure report that prints the input in hex and the
// calls it made before the process aborts.
//
// A target reads its input as a sequence of calls: a byte picks the function, and
// the arguments are cut from the bytes after it (see Cutter). String arguments come
// tagged with every encoding the host knows, or nil, so that the plug-in's reads
// of converted text (UTF-8, ASCII, UTF-16, the 32-bit units) are driven as hard as
// its reads of stored bytes.
#ifndef ZRV_FUZZ_SUPPORT_FUZZ_SUPPORT_H_
#define ZRV_FUZZ_SUPPORT_FUZZ_SUPPORT_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host.h"

namespace zrv::fuzz {

// Names the input being run, for the failure report, while it is in scope. It also
// clears the list of calls made for the input.
class CurrentInput {
 public:
  CurrentInput(const uint8_t* data, size_t size);
  ~CurrentInput();
  CurrentInput(const CurrentInput&) = delete;
  CurrentInput& operator=(const CurrentInput&) = delete;
};

// Prints `what`, the calls made so far for the current input and the input in hex
// to stderr, then aborts.
[[noreturn]] void Fail(const std::string& what);

// The plug-in the calls go to. kCurrent is loaded into a host of today's version,
// whose text views fetch string-data copies; kOld is a private copy of the library
// loaded into a host below 2012.0, whose text views read converted strings in place;
// kNoStringData is a private copy called while the host hides "PluginGetStringData",
// so that the plug-in makes its copies itself (through "StringGetCString" and the
// host's LenB). Each copy keeps module state (codec settings) of its own.
enum class HostKind { kCurrent, kOld, kNoStringData };
void UseHost(HostKind kind);
HostKind CurrentHost();
// The host kind an input's first byte names.
HostKind HostOf(uint8_t byte);

// A string argument: nil, or bytes stored with an encoding tag.
struct Arg {
  bool nil = true;
  std::string bytes;  // empty for nil
  uint32_t encoding = EncodingNone;

  static Arg Nil() { return Arg{}; }
  static Arg Of(std::string_view bytes, uint32_t encoding) { return Arg{false, std::string(bytes), encoding}; }
  host::Value value() const;
  // "nil" or "UTF16 3 bytes", for failure messages.
  std::string Shown() const;
};

// A host string holding `bytes`, tagged EncodingNone.
host::Value Raw(std::string_view bytes);

// The encodings the host knows, in a fixed order.
inline constexpr uint32_t kEncodings[] = {EncodingUTF8,     EncodingUTF16,         EncodingUTF32, EncodingASCII,
                                          EncodingMacRoman, EncodingWindowsLatin1, EncodingNone};

// Cuts arguments from the front of a fuzz input. Every read succeeds: past the end
// of the input the bytes read as 0, and done() turns true.
class Cutter {
 public:
  // Strings are cut to at most `max_string` bytes.
  explicit Cutter(std::string_view in, size_t max_string = size_t{1} << 16)
      : in_(in), max_string_(max_string) {}

  bool done() const { return pos_ >= in_.size(); }
  uint8_t Byte();
  // A length byte, then that many bytes (fewer at the end of the input); a length
  // byte of 0xF0 or more takes the rest of the input.
  std::string_view Piece();
  // Tag byte, then a piece. The tag's low 3 bits choose nil or one of kEncodings;
  // its high bits may repeat the piece (4, 16, 64 or 256 times), so that small
  // inputs reach the sizes where blocks and builders grow.
  Arg String();
  // An edge (0, 1, 2, -1, 2^31-1, -2^31, 256), a small signed value, or any 32-bit
  // value from the input.
  int32_t Integer();
  // An edge (zeros, nan, infinities, subnormals, the largest and smallest normals,
  // values at the formatters' cut-offs) or any 64-bit pattern from the input.
  double Double();

 private:
  std::string_view in_;
  size_t pos_ = 0;
  size_t max_string_;
};

// Reads the byte that picks the next function of a target's `count` (at most 32).
// When its top three bits are all set, it also takes a byte that names a host entry
// ("PluginGetStringData", "REALConvertString" or "REALBuildString") to answer as if
// its work failed during every call made for that function, until the next NextCall.
// The failure paths then run: the checked calls still hold the reference count and
// the encodings, and no string result may come back while the host can build none;
// the comparisons with the models are skipped, as the models know of no failure.
int NextCall(Cutter& c, int count);
// Heals the failing entry, at the end of an input.
void EndCalls();
// A target's whole input: its first byte picks the host copy, then up to 64 calls,
// each made by `run_one` from what the cutter reads next (strings at most
// `max_string` bytes). Ends with EndCalls; a call the host refuses fails the input.
void RunCalls(const uint8_t* data, size_t size, size_t max_string, void (*run_one)(Cutter&));
// Whether a host entry fails for the calls of the current function.
bool EntryFailing();

// The checked calls below fail the input when the call raised, returned another
// type, or left the host's reference count anywhere but where it was, plus one for
// a string result (a leak or a double release).
//
// A string result, nullopt for nil. Also fails when an empty string came back in
// place of nil, or, when `encoding` is given, a non-nil result carries another
// encoding.
std::optional<std::string> CallString(std::string_view name, const std::vector<host::Value>& args,
                                      std::optional<uint32_t> encoding = std::nullopt);
// The same, for the plain conversions, whose empty results are the host's own: an
// empty string is allowed, and the encoding is returned for the caller to check.
host::StringRef CallConversion(std::string_view name, const std::vector<host::Value>& args);
int32_t CallInteger(std::string_view name, const std::vector<host::Value>& args);
bool CallBoolean(std::string_view name, const std::vector<host::Value>& args);
double CallDouble(std::string_view name, const std::vector<host::Value>& args);

// Fails unless `got` equals `want`, where an empty `want` stands for nil.
void ExpectSame(std::string_view what, const std::optional<std::string>& got, const std::string& want);
void ExpectEqual(std::string_view what, int64_t got, int64_t want);
// Compares the bit patterns, so that a nan or a -0.0 is held to itself.
void ExpectSameDouble(std::string_view what, double got, double want);

// The host's conversion of `arg` to `to` ("REALConvertString"): its bytes, or
// nullopt for nil (a nil argument, or a conversion the host refused).
std::optional<std::string> Converted(const Arg& arg, uint32_t to);
// The bytes a text view of the plug-in hands out for `arg` in the byte form `form`
// (EncodingUTF8, EncodingASCII, EncodingUTF16) on the current host: raw bytes read
// as Mac OS Roman text, the stored bytes copied as they are when the form is the
// string's own encoding, except on the old host, which converts them even then.
// Empty for nil or a form the host cannot give.
std::string ViewForm(const Arg& arg, uint32_t form);
// UTF-16 units in the machine's byte order; an odd last byte is dropped.
std::u16string Units16(std::string_view bytes);

}  // namespace zrv::fuzz

#endif  // ZRV_FUZZ_SUPPORT_FUZZ_SUPPORT_H_
