/*
 * Connects the fuzz targets to the plug-in by cutting arguments from the input, calling the chosen
 * plug-in copy and comparing results with the models. RunCalls drives an input: it records it,
 * picks the copy, then lets the target alternate NextCall, the Cutter reads, a checked call and an
 * Expect function. The host kind, the failing entry, the current input and the list of calls are
 * globals shared by these steps, so one input runs at a time. A mismatch goes to Fail, which reads
 * those globals and ends the process.
 */
#include "fuzz_support.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <variant>

#include "hex_text.h"

namespace zrv::fuzz {
namespace {

// Borrowed from the caller, not copied, so the bytes must outlive the CurrentInput that sets them.
const uint8_t* current_data = nullptr;
size_t current_size = 0;
// The calls made for the current input, oldest first, for the failure report.
std::vector<std::string> calls_made;
constexpr size_t kCallsShown = 24;

// Stays set from one input to the next. A target that never calls UseHost runs on kCurrent.
HostKind current_host = HostKind::kCurrent;
// The host entry made to fail for the calls of the current function, or none.
const char* failing_entry = nullptr;

// Each copy is a function-local static, loaded the first time it is needed and kept until the
// process exits. The current copy comes first whichever kind is asked for.
const host::Plugin& PluginFor(HostKind kind) {
  static const std::unique_ptr<host::Plugin> current = host::Plugin::Load(ZRV_PLUGIN_PATH);
  if (kind == HostKind::kCurrent) return *current;
  // The plug-in reads the host's version once, at load: a copy of its own, loaded
  // while the host reports an old version, keeps the old host's paths for good.
  static const std::unique_ptr<host::Plugin> old = [] {
    host::Runtime::SetVersion(2011.5);
    std::unique_ptr<host::Plugin> plugin = host::Plugin::Load(ZRV_PLUGIN_PATH, {.private_copy = true});
    // Put back at once, so that a copy loaded after this one does not take the old host's paths
    // too.
    host::Runtime::SetVersion(2012.5);
    return plugin;
  }();
  if (kind == HostKind::kOld) return *old;
  // Loaded with every entry visible. CheckedCall does the hiding, around each call made to this
  // copy.
  static const std::unique_ptr<host::Plugin> no_string_data =
      host::Plugin::Load(ZRV_PLUGIN_PATH, {.private_copy = true});
  return *no_string_data;
}

using host::EncodeHex;

std::string Shown(const std::optional<std::string>& s) {
  if (!s.has_value()) return "nil";
  // Only the first 64 bytes are printed, but the size given is that of the whole string, so two
  // long values that look alike can still differ in the tail.
  std::string out = EncodeHex(s->substr(0, 64));
  if (s->size() > 64) out.append("...");
  out.append(" (").append(std::to_string(s->size())).append(" bytes)");
  return out;
}

std::string ShownValue(const host::Value& v) {
  if (const auto* s = std::get_if<host::StringRef>(&v)) {
    if (s->is_nil()) return "nil";
    return host::EncodingName(s->encoding()) + " " + std::to_string(s->bytes().size()) + "B";
  }
  if (const auto* i = std::get_if<int32_t>(&v)) return std::to_string(*i);
  if (const auto* d = std::get_if<double>(&v)) {
    char text[40];
    // The hexadecimal form is exact, so the value can be copied back from a report without
    // rounding. The longest finite one, such as -0x1.fffffffffffffp+1023, has 24 characters and
    // fits the buffer.
    std::snprintf(text, sizeof text, "%a", *d);
    return text;
  }
  return std::get<bool>(v) ? "true" : "false";
}

// Takes the reference count after the arguments were built, so their own references are part of
// the baseline. The callers must compare against it while `args` and the result are both still
// alive.
host::CallResult CheckedCall(std::string_view name, const std::vector<host::Value>& args,
                             int64_t* references_before) {
  std::string call = std::string(name) + "(";
  for (size_t i = 0; i < args.size(); ++i) call += (i > 0 ? ", " : "") + ShownValue(args[i]);
  call += current_host == HostKind::kOld ? ") [old host]"
          : current_host == HostKind::kNoStringData ? ") [no string data]"
                                                     : ")";
  if (failing_entry != nullptr) call += std::string(" [") + failing_entry + " fails]";
  // Recorded before the call is made, so that a failure inside the call lists it as the last one.
  calls_made.push_back(std::move(call));
  *references_before = host::Runtime::LiveReferences();
  const host::Plugin& plugin = PluginFor(current_host);
  // Hidden for this copy's calls alone: it looks the entry up on first use and
  // finds nothing, while the other copies keep theirs.
  if (current_host == HostKind::kNoStringData) host::Runtime::HideEntry("PluginGetStringData");
  host::CallResult result = plugin.Call(name, args);
  if (current_host == HostKind::kNoStringData) host::Runtime::ShowEntry("PluginGetStringData");
  if (result.exception.has_value()) Fail(std::string(name) + " raised " + result.exception->class_name);
  return result;
}

template <typename T>
T CallScalar(std::string_view name, const std::vector<host::Value>& args) {
  int64_t before = 0;
  host::CallResult result = CheckedCall(name, args, &before);
  // The match on type is exact: a boolean result does not pass for an integer. A scalar holds no
  // reference, so the count must return to the baseline itself.
  const T* value = std::get_if<T>(&result.value);
  if (value == nullptr) Fail(std::string(name) + " returned another type");
  if (host::Runtime::LiveReferences() != before) {
    Fail(std::string(name) + " leaked or released a reference twice");
  }
  return *value;
}

}  // namespace

CurrentInput::CurrentInput(const uint8_t* data, size_t size) {
  current_data = data;
  current_size = size;
  calls_made.clear();
}
// The list of calls is left alone here; the next constructor clears it.
CurrentInput::~CurrentInput() {
  current_data = nullptr;
  current_size = 0;
}

void Fail(const std::string& what) {
  const std::string_view input(reinterpret_cast<const char*>(current_data), current_size);
  std::fprintf(stderr, "FAILED: %s\n", what.c_str());
  // With 30 calls made, `first` is 6: the report says 6 earlier calls and lists the last 24.
  const size_t first = calls_made.size() > kCallsShown ? calls_made.size() - kCallsShown : 0;
  if (first > 0) std::fprintf(stderr, "  (%zu earlier calls)\n", first);
  for (size_t i = first; i < calls_made.size(); ++i) std::fprintf(stderr, "  call %s\n", calls_made[i].c_str());
  std::fprintf(stderr, "input (%zu bytes): %s\n", current_size, EncodeHex(input).c_str());
  // abort() need not flush open streams, so the report is pushed out first.
  std::fflush(stderr);
  std::abort();
}

// The copy is loaded here, before any call: loading runs the plug-in's entry point,
// which seeds the standard generator, and a target that seeds it for a call must
// not have that seed replaced by the load.
void UseHost(HostKind kind) {
  current_host = kind;
  PluginFor(kind);
}

int NextCall(Cutter& c, int count) {
  static constexpr const char* kFailingEntries[] = {"PluginGetStringData", "REALConvertString", "REALBuildString"};
  // Healing comes first, so an injected failure lasts for one function only.
  EndCalls();
  const uint8_t code = c.Byte();
  // Code 0xE5 has its top three bits set, so the next byte picks the entry to fail; its low five
  // bits give 5, which with a count of 4 picks function 1. Past the end of the input the code is
  // 0: function 0, with no failure.
  if ((code >> 5) == 7) {
    failing_entry = kFailingEntries[c.Byte() % std::size(kFailingEntries)];
    host::Runtime::FailEntry(failing_entry);
  }
  return (code & 31) % count;
}

bool EntryFailing() { return failing_entry != nullptr; }

void EndCalls() {
  if (failing_entry == nullptr) return;
  host::Runtime::HealAllEntries();
  failing_entry = nullptr;
}
void RunCalls(const uint8_t* data, size_t size, size_t max_string, void (*run_one)(Cutter&)) {
  // Declared outside the try block so that the input is still recorded when the handler calls
  // Fail.
  const CurrentInput current(data, size);
  Cutter c(std::string_view(reinterpret_cast<const char*>(data), size), max_string);
  try {
    UseHost(HostOf(c.Byte()));
    // The end of the input is tested only between calls, so the last call may read zeros for its
    // missing arguments. An empty input makes no call at all.
    for (int calls = 0; calls < 64 && !c.done(); ++calls) run_one(c);
    EndCalls();
  } catch (const std::exception& e) {
    Fail(std::string("the host refused a call: ") + e.what());
  }
}

HostKind CurrentHost() { return current_host; }
HostKind HostOf(uint8_t byte) {
  static constexpr HostKind kKinds[] = {HostKind::kCurrent, HostKind::kOld, HostKind::kNoStringData};
  return kKinds[byte % std::size(kKinds)];
}

host::Value Arg::value() const {
  // Nil and a string of no bytes are different arguments: the latter still goes through MakeString
  // with its encoding.
  if (nil) return host::StringRef();
  return host::MakeString(bytes, encoding);
}

std::string Arg::Shown() const {
  if (nil) return "nil";
  return host::EncodingName(encoding) + " " + EncodeHex(std::string_view(bytes).substr(0, 32)) +
         (bytes.size() > 32 ? "..." : "") + " (" + std::to_string(bytes.size()) + " bytes)";
}

host::Value Raw(std::string_view bytes) { return host::MakeString(bytes, EncodingNone); }

uint8_t Cutter::Byte() {
  if (pos_ >= in_.size()) return 0;
  return static_cast<uint8_t>(in_[pos_++]);
}

std::string_view Cutter::Piece() {
  const uint8_t length = Byte();
  // Cannot wrap, as pos_ never passes the size. With a length byte of 10 and 4 bytes left, the
  // piece is those 4.
  const size_t left = in_.size() - pos_;
  const size_t take = length >= 0xF0 ? left : std::min<size_t>(length, left);
  const std::string_view piece = in_.substr(pos_, take);
  pos_ += take;
  return piece;
}

Arg Cutter::String() {
  const uint8_t tag = Byte();
  // Cut even when the tag means nil, so the arguments that follow start at the same place
  // whichever tag is read.
  const std::string_view piece = Piece();
  const unsigned choice = tag & 7u;
  if (choice == 7) return Arg::Nil();
  // One tag in eight repeats its piece: long strings are worth having, but most
  // paths need none, and the models take long over them.
  const unsigned repeat_code = tag >> 3;  // 0 to 31
  // Codes 28, 29, 30 and 31 give 4, 16, 64 and 256 repeats.
  const size_t repeats = repeat_code < 28 ? 1 : size_t{1} << (2 * (repeat_code - 27));
  std::string bytes;
  for (size_t i = 0; i < repeats && bytes.size() < max_string_; ++i) bytes.append(piece);
  // The loop can overshoot by part of a piece: 300 bytes repeated 16 times under a limit of 1024
  // stops at 1200 and is trimmed here.
  if (bytes.size() > max_string_) bytes.resize(max_string_);
  return Arg::Of(bytes, kEncodings[choice]);
}

int32_t Cutter::Integer() {
  static constexpr int32_t kEdges[] = {0, 1, 2, -1, std::numeric_limits<int32_t>::max(),
                                       std::numeric_limits<int32_t>::min(), 256};
  const uint8_t code = Byte();
  const unsigned k = code % 16u;
  if (k < std::size(kEdges)) return kEdges[k];
  if (k == 7) {
    uint32_t v = 0;
    // Low byte first, whatever the machine's byte order, so a saved input gives the same value
    // everywhere.
    for (int i = 0; i < 4; ++i) v |= uint32_t{Byte()} << (8 * i);
    return static_cast<int32_t>(v);
  }
  // Codes 8 to 15 land here. The byte is sign-extended, so 0xFF gives -1 and the range is -128 to
  // 127.
  return static_cast<int8_t>(Byte());
}

double Cutter::Double() {
  static const double kEdges[] = {
      0.0,
      -0.0,
      std::numeric_limits<double>::quiet_NaN(),
      -std::numeric_limits<double>::quiet_NaN(),
      std::numeric_limits<double>::infinity(),
      -std::numeric_limits<double>::infinity(),
      std::numeric_limits<double>::denorm_min(),
      -std::numeric_limits<double>::denorm_min(),
      std::numeric_limits<double>::min() - std::numeric_limits<double>::denorm_min(),  // largest subnormal
      std::numeric_limits<double>::min(),
      std::numeric_limits<double>::max(),
      -std::numeric_limits<double>::max(),
      1.0,
      -1.0,
      0.1,
      0.7,
      2.0 / 3.0,
      2.675,
      1e-99,
      5e-100,  // about half of 10^-99: where the fixed text's decimals run out
      4.9e-100,
      1e20,
      123456789012345.6,
      -123456789012345.6,
      12345678912345644.0,
      9223372036854775808.0,  // 2^63
      18446744073709551616.0,  // 2^64
      1e300,
      1234.5678,
      9.96,
  };
  const uint8_t code = Byte();
  // An even code takes a table entry chosen by the next byte; an odd one takes eight bytes, low
  // byte first. Six zeros, then F0 and 3F, give 1.0.
  if (code % 2 == 0) return kEdges[Byte() % std::size(kEdges)];
  uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits |= uint64_t{Byte()} << (8 * i);
  return std::bit_cast<double>(bits);
}

std::optional<std::string> CallString(std::string_view name, const std::vector<host::Value>& args,
                                      std::optional<uint32_t> encoding) {
  int64_t before = 0;
  host::CallResult result = CheckedCall(name, args, &before);
  const auto* s = std::get_if<host::StringRef>(&result.value);
  if (s == nullptr) Fail(std::string(name) + " returned no string");
  const int64_t returned = s->is_nil() ? 0 : 1;
  // Counted while `result` still holds the string, hence the one extra reference for a result that
  // is not nil.
  if (host::Runtime::LiveReferences() != before + returned) {
    Fail(std::string(name) + " leaked or released a reference twice");
  }
  if (s->is_nil()) return std::nullopt;
  if (s->bytes().empty()) Fail(std::string(name) + " returned an empty string in place of nil");
  // Compared as text, since equal literals need not share an address.
  if (failing_entry != nullptr && std::string_view(failing_entry) == "REALBuildString") {
    Fail(std::string(name) + " returned a string although the host could build none");
  }
  if (encoding.has_value() && s->encoding() != *encoding) {
    Fail(std::string(name) + " returned a string tagged " + host::EncodingName(s->encoding()) + ", want " +
         host::EncodingName(*encoding));
  }
  // Copied out, because the host string is released when `result` goes out of scope.
  return std::string(s->bytes());
}

host::StringRef CallConversion(std::string_view name, const std::vector<host::Value>& args) {
  int64_t before = 0;
  host::CallResult result = CheckedCall(name, args, &before);
  auto* s = std::get_if<host::StringRef>(&result.value);
  if (s == nullptr) Fail(std::string(name) + " returned no string");
  if (host::Runtime::LiveReferences() != before + (s->is_nil() ? 0 : 1)) {
    Fail(std::string(name) + " leaked or released a reference twice");
  }
  // The reference moves to the caller, who holds it from here on and has it in the baseline of any
  // later call.
  return std::move(*s);
}

int32_t CallInteger(std::string_view name, const std::vector<host::Value>& args) {
  return CallScalar<int32_t>(name, args);
}
bool CallBoolean(std::string_view name, const std::vector<host::Value>& args) {
  return CallScalar<bool>(name, args);
}
double CallDouble(std::string_view name, const std::vector<host::Value>& args) {
  return CallScalar<double>(name, args);
}

void ExpectSame(std::string_view what, const std::optional<std::string>& got, const std::string& want) {
  if (failing_entry != nullptr) return;
  // An empty `want` becomes nullopt, so a model's empty string matches only a nil result.
  const std::optional<std::string> expected =
      want.empty() ? std::nullopt : std::optional<std::string>(want);
  if (got != expected) {
    Fail(std::string(what) + ": got " + Shown(got) + ", want " + Shown(expected));
  }
}

void ExpectEqual(std::string_view what, int64_t got, int64_t want) {
  if (failing_entry != nullptr) return;
  if (got != want) Fail(std::string(what) + ": got " + std::to_string(got) + ", want " + std::to_string(want));
}

void ExpectSameDouble(std::string_view what, double got, double want) {
  if (failing_entry != nullptr) return;
  // With == a nan would never match itself and -0.0 would pass for 0.0.
  if (std::bit_cast<uint64_t>(got) != std::bit_cast<uint64_t>(want)) {
    char text[120];
    std::snprintf(text, sizeof text, ": got %.17g (%a), want %.17g (%a)", got, got, want, want);
    Fail(std::string(what) + text);
  }
}

std::optional<std::string> Converted(const Arg& arg, uint32_t to) {
  if (arg.nil) return std::nullopt;
  const host::StringRef s = host::MakeString(arg.bytes, arg.encoding);
  const host::StringRef converted = host::Convert(s, to);
  if (converted.is_nil()) return std::nullopt;
  return std::string(converted.bytes());
}

std::string ViewForm(const Arg& arg, uint32_t form) {
  if (arg.nil) return {};
  // A raw-byte string is read through a Mac OS Roman string built from its bytes;
  // an empty one leaves the view without a source.
  Arg source = arg;
  if (source.encoding == EncodingNone) {
    if (source.bytes.empty()) return {};
    source.encoding = EncodingMacRoman;
  }
  // Today's host, and the plug-in's own copy where the host has no string-data
  // entry, hand out the stored bytes as they are when they are already in the form
  // asked for; the old host's conversion converts them all the same.
  if (current_host != HostKind::kOld && source.encoding == form) return source.bytes;
  return Converted(source, form).value_or(std::string());
}

std::u16string Units16(std::string_view bytes) {
  std::u16string units(bytes.size() / 2, u'\0');
  // memcpy because the bytes may not be aligned for 16-bit reads. Five bytes give two units.
  if (!units.empty()) std::memcpy(units.data(), bytes.data(), units.size() * 2);
  return units;
}

}  // namespace zrv::fuzz
