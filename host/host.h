// The stand-in host runtime: what a plug-in of the scripting host finds on the
// other side of its resolver, small enough to read and strict enough to test with.
//
// Strings are reference counted and tagged with an encoding id; conversions go
// through ICU, except well-formed text among UTF-8, UTF-16 and ASCII, which the
// runtime converts itself to the same bytes. Every entry point a plug-in asks for
// by name is served by `Runtime::Resolve`. A loaded plug-in registers its functions
// with declarations in the host language; `Plugin::Call` calls one by name with host
// values (through libffi, or directly for a short declaration), filling in declared
// defaults, and reports a host exception the function raised. The runtime counts
// every live reference (strings, objects, string-data copies) so a test can assert
// that a call leaked nothing, and it stops the process with a clear message when a
// dead string is released.
//
// The runtime is one per process: a resolver is a plain function pointer with no
// context, so every plug-in talks to the same runtime. It is single-threaded, as the
// host it stands in for calls its plug-ins from one thread.
#ifndef ZRV_HOST_HOST_H_
#define ZRV_HOST_HOST_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "rb_plugin_interface.h"

namespace zrv::host {

// A usage error of the host API: unknown function, no matching overload, a value
// of the wrong type, a malformed declaration, a library that cannot be loaded.
class HostError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Name of an encoding id as zrv prints it: "UTF8", "UTF16", "UTF32", "ASCII",
// "MacRoman", "WindowsLatin1", "None", or else the id in 0x-hex ("0x00001234").
std::string EncodingName(uint32_t encoding);

// One owned reference to a host string; the default is nil. A copy holds a
// reference of its own; the destructor drops the reference.
class StringRef {
 public:
  StringRef() = default;
  // Takes over one reference that the caller already holds (a function result).
  static StringRef Adopt(REALstringStruct* s) noexcept;
  // Adds a reference of its own to `s`.
  static StringRef Retain(REALstringStruct* s) noexcept;

  // Moves and the release of nil are inline: values are moved and dropped on
  // every call of a plug-in function.
  StringRef(StringRef&& other) noexcept : s_(other.release()) {}
  StringRef& operator=(StringRef&& other) noexcept;
  StringRef(const StringRef& other) noexcept;
  StringRef& operator=(const StringRef& other) noexcept;
  ~StringRef() {
    if (s_ != nullptr) Drop(s_);
  }

  REALstringStruct* get() const noexcept { return s_; }
  // Gives up ownership without dropping the reference.
  REALstringStruct* release() noexcept {
    REALstringStruct* s = s_;
    s_ = nullptr;
    return s;
  }
  bool is_nil() const noexcept { return s_ == nullptr; }
  explicit operator bool() const noexcept { return s_ != nullptr; }

  // The stored bytes (empty for nil) and the encoding tag (EncodingNone for nil).
  std::string_view bytes() const noexcept;
  uint32_t encoding() const noexcept;

 private:
  // The loader adopts a function's result after checking it once itself.
  friend class Plugin;
  explicit StringRef(REALstringStruct* s) noexcept : s_(s) {}
  // Drops the reference on `s`, stopping the process when it is no live string.
  static void Drop(REALstringStruct* s) noexcept;
  REALstringStruct* s_ = nullptr;
};

// A new string holding a copy of `bytes`, tagged `encoding`, unconverted. An empty
// `bytes` gives an empty (not nil) string.
StringRef MakeString(std::string_view bytes, uint32_t encoding);
// A new string tagged `encoding` whose bytes are written in place, for bytes that
// would otherwise be produced first and then copied (a file read straight into its
// string). `fill` is called once with the content, `capacity` bytes (not
// cleared: whatever the memory held), and returns how many of them it wrote, at most `capacity`; the string is
// that long. Throws HostError for a capacity beyond 2^31-1 or a count beyond the
// capacity; what `fill` throws passes through, and no string is left behind.
StringRef MakeStringFilled(size_t capacity, uint32_t encoding,
                           const std::function<size_t(char* content, size_t capacity)>& fill);
// UTF-8 text converted by the host to `encoding` (EncodingNone: the UTF-8 bytes
// tagged None). Nil when the conversion fails (an unknown encoding id).
StringRef MakeText(std::string_view utf8, uint32_t encoding);
// The host's conversion of `s` to `encoding`, as "REALConvertString" gives it.
StringRef Convert(const StringRef& s, uint32_t encoding);

// Host values. A string value may be nil.
enum class Type { kString, kInteger, kDouble, kBoolean };
using Value = std::variant<StringRef, int32_t, double, bool>;
// "string", "integer", "double", "boolean".
std::string_view TypeName(Type type);
Type TypeOf(const Value& value);

// A parsed declaration: "Name(a as string, n as integer=46) as string".
struct Parameter {
  std::string name;
  Type type;
  std::optional<std::string> default_text;  // "46", "false", as written
};
struct Declaration {
  std::string name;
  std::vector<Parameter> parameters;
  std::optional<Type> result;  // none for a subroutine
};
// Throws HostError naming what is wrong and where.
Declaration ParseDeclaration(std::string_view text);
// Reads a default written in a declaration as a value of `type`; throws HostError.
Value ParseDefault(Type type, std::string_view text);

// A host exception raised during a call: its class and its "Message" property
// (nullopt for a nil message).
struct RaisedException {
  std::string class_name;
  std::optional<std::string> message;
};

struct CallResult {
  CallResult() = default;
  // A constructor rather than an aggregate's braces, which g++ compiles into
  // clearing the whole record first: a cost every call of a short function paid.
  CallResult(Value value_in, std::optional<RaisedException> exception_in = std::nullopt,
             bool out_of_memory_in = false)
      : value(std::move(value_in)),
        exception(std::move(exception_in)),
        out_of_memory(out_of_memory_in) {}

  Value value;  // as declared; a nil StringRef for a nil string result
  std::optional<RaisedException> exception;
  // Memory ran out during the call: the host failed to get memory for something
  // the function asked of it (a string, a conversion, a copy, an object), or the
  // call left errno at ENOMEM, as the C library's allocators and mmap do when the
  // plug-in's own memory cannot be had. A nil, 0 or false result then most likely
  // reports that failure rather than the function's answer.
  bool out_of_memory = false;
};

// One registered function.
struct Method {
  int row;  // 1-based position in the order of registration
  std::string declaration_text;
  Declaration declaration;
  const REALmethodDefinition* definition;  // the plug-in's row, as handed over
  struct CallInterface;                    // the prepared call
  std::shared_ptr<CallInterface> call_interface;
};

// A loaded plug-in and the functions it registered.
class Plugin {
 public:
  struct Options {
    // Load a private copy of the library, so that its module state (cached entries,
    // the host version it read, codec settings) starts afresh even when the same
    // file is already loaded in this process, and so that the file can be replaced
    // or rewritten while the plug-in runs: a library mapped from its own file dies
    // of SIGBUS when that file is overwritten in place. The copy is an anonymous
    // memory file where the system has them, else a file in $TMPDIR (or /tmp)
    // removed once loaded; it costs one copy of the file and leaves nothing behind.
    bool private_copy = false;
  };
  // Loads the library file at `path`, calls its "REALPluginMain" with the runtime's
  // resolver and collects its registrations. Throws HostError for a missing file,
  // one that is no regular file (a directory, a FIFO, a device: refused before
  // anything opens it), no shared library for this machine or one cut short, a
  // library without "REALPluginMain", a registration with a malformed declaration,
  // or a private copy that cannot be made.
  static std::unique_ptr<Plugin> Load(const std::string& path, Options options);
  static std::unique_ptr<Plugin> Load(const std::string& path) { return Load(path, Options{}); }
  // The plug-in named by the environment variable ZRV_PLUGIN when it is set and not
  // empty, else the installed plug-in (DefaultPath()).
  static std::unique_ptr<Plugin> LoadDefault(Options options);
  static std::unique_ptr<Plugin> LoadDefault() { return LoadDefault(Options{}); }
  // The path LoadDefault loads: $ZRV_PLUGIN, else where this build installs the
  // plug-in (CMAKE_INSTALL_PREFIX's library folder, fixed when it is built).
  static std::string DefaultPath();
  ~Plugin();

  const std::vector<Method>& methods() const { return methods_; }
  // The path the plug-in was loaded from, as given to Load.
  const std::string& path() const { return path_; }
  // The version the library carries ("0.1.0"), or nullopt when it carries none.
  // It is read from the loaded image, not asked of the plug-in: an ELF note of
  // owner "zrvstrings" and type 1 whose description is the version text.
  const std::optional<std::string>& version() const { return version_; }
  // The interface version the plug-in announced, if it did.
  std::optional<int32_t> interface_version() const { return interface_version_; }

  // The overload the host calls for `name` (case-insensitive) with `arg_count`
  // values: the one with exactly that many parameters, else one whose further
  // parameters all have defaults. Throws HostError listing the declarations of
  // that name (or saying there is none).
  const Method& Resolve(std::string_view name, size_t arg_count) const;
  // Declarations registered under `name`, in table order.
  std::vector<const Method*> Overloads(std::string_view name) const;

  // Calls `method` with `args` (borrowed for the call), defaults filled in. Throws
  // HostError when a value's type does not match its parameter.
  CallResult Call(const Method& method, const std::vector<Value>& args) const;
  CallResult Call(std::string_view name, const std::vector<Value>& args) const {
    return Call(Resolve(name, args.size()), args);
  }

 private:
  friend struct PluginLoader;
  Plugin() = default;
  void* handle_ = nullptr;
  std::string path_;
  std::optional<std::string> version_;
  std::vector<Method> methods_;
  std::optional<int32_t> interface_version_;
};

// Process-wide switches, accounting and the resolver.
class Runtime {
 public:
  // The resolver handed to plug-ins: every entry point by name, or null for an
  // unknown or hidden one.
  static void* Resolve(const char* entry_name);

  // What "REALGetRBVersion" reports; nullopt removes that entry. Default 2012.5.
  static void SetVersion(std::optional<double> version);
  static std::optional<double> Version();
  // Makes the resolver answer null for an entry, until shown again.
  static void HideEntry(std::string_view entry_name);
  static void ShowEntry(std::string_view entry_name);
  static void ShowAllEntries();
  // Makes an entry answer as if its work failed, until healed: "PluginGetStringData"
  // false (with the record cleared), "REALConvertString", "REALBuildString" and
  // "PluginNewInstance" nil. Other entries ignore the switch.
  static void FailEntry(std::string_view entry_name);
  static void HealAllEntries();
  // Whether conversions between UTF-8, UTF-16 and ASCII take the runtime's own fast
  // paths (the default) or always go through ICU; the results are the same either
  // way, so this is for comparing the two.
  static void SetFastConversions(bool on);
  // The widest vector kernels the fast paths may use: kPlain keeps them to the
  // baseline paths, kAvx2 (the default) lets them pick AVX2 kernels where the CPU
  // has AVX2 and ZRV_SIMD_LEVEL, read once, is neither "scalar" nor "sse2". The
  // results are the same at every level; tests force each in turn.
  enum class ConversionLevel { kPlain, kAvx2 };
  static void CapConversionLevel(ConversionLevel cap);
  // The level the fast paths use now: the cap, or less where the CPU or
  // ZRV_SIMD_LEVEL allows less.
  static ConversionLevel ActiveConversionLevel();

  // Sum of the references held on live strings and objects plus the live
  // string-data copies. A call that leaks nothing leaves it where it was, plus the
  // references it returned.
  static int64_t LiveReferences();
  static int64_t LiveStrings();

  // How the runtime stops the process when a plug-in misuses a reference (releases
  // a string that is no longer alive, returns a dead one): by default it aborts, as
  // a debugger or a death test expects; with a status set it prints the same message
  // and exits with that status, for a tool whose callers read exit statuses.
  static void ExitOnStop(int status);

  // Records the entry points a plug-in resolves and calls, in order, as
  // "resolve NAME" and "call NAME" lines, until StopTrace.
  static void StartTrace();
  static std::vector<std::string> StopTrace();

  // The exception raised since it was last taken, and clears it (releasing the object).
  static std::optional<RaisedException> TakePendingException();
};

// Restores the default switches (version, hidden and failing entries, fast
// conversions and their level) when it goes out of scope.
class ScopedRuntimeSwitches {
 public:
  ScopedRuntimeSwitches() = default;
  ~ScopedRuntimeSwitches() {
    Runtime::SetVersion(2012.5);
    Runtime::ShowAllEntries();
    Runtime::HealAllEntries();
    Runtime::SetFastConversions(true);
    Runtime::CapConversionLevel(Runtime::ConversionLevel::kAvx2);
  }
  ScopedRuntimeSwitches(const ScopedRuntimeSwitches&) = delete;
  ScopedRuntimeSwitches& operator=(const ScopedRuntimeSwitches&) = delete;
};

}  // namespace zrv::host

#endif  // ZRV_HOST_HOST_H_
