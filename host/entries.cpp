// The host entry points a plug-in reaches through its resolver, the resolver itself,
// its switches (the reported version, hidden and failing entries, the conversions'
// fast paths) and the trace.
//
// Each entry records "call NAME" in the trace, with its argument for the two that
// shape a load ("call RegisterPluginVersion 9", "call PluginRegisterMethod <the
// declaration>"), checks every string or object it is handed, and then does its work
// through the runtime's internal functions, which record nothing: the trace shows
// what the plug-in asked for and nothing the host did on its own behalf. No entry
// lets a C++ exception out, since the caller is C code.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host.h"
#include "runtime_internal.h"

namespace zrv::host {
namespace {

struct Switches {
  std::optional<double> version = 2012.5;
  std::set<std::string, std::less<>> hidden;
  std::set<std::string, std::less<>> failing;
  bool fast_conversions = true;
  Runtime::ConversionLevel conversion_cap = Runtime::ConversionLevel::kAvx2;
  std::vector<std::string> trace;
};

Switches& TheSwitches() {
  static Switches* switches = new Switches;
  return *switches;
}

// What every entry asks on every call, as plain flags beside the switches: a call
// of a plug-in function passes through a few entries, and the set of failing
// entries is nearly always empty.
bool tracing_on = false;
bool some_entry_fails = false;  // whether `failing` holds any name

// The slow halves of the two questions, kept out of line so that the entries'
// common path does not set up what they need.
[[gnu::noinline]] void TraceCallLine(const char* name) {
  internal::TraceLine(std::string("call ") + name);
}
[[gnu::noinline]] bool FailingByName(std::string_view name) {
  return TheSwitches().failing.count(name) != 0;
}

void TraceCall(const char* name) {
  if (tracing_on) [[unlikely]] TraceCallLine(name);
}

// True while a test has made the entry `name` fail.
bool Failing(std::string_view name) { return some_entry_fails && FailingByName(name); }

void RegisterPluginVersionEntry(int32_t version) {
  if (internal::Tracing()) {
    internal::TraceLine("call RegisterPluginVersion " + std::to_string(version));
  }
  internal::RegisterVersion(version);
}

double GetRBVersionEntry() {
  TraceCall("REALGetRBVersion");
  return TheSwitches().version.value_or(0.0);
}

void RegisterMethodEntry(REALmethodDefinition* row) {
  if (internal::Tracing()) {
    const char* declaration = (row == nullptr || row->declaration == nullptr)
                                  ? "(no declaration)"
                                  : row->declaration;
    internal::TraceLine(std::string("call PluginRegisterMethod ") + declaration);
  }
  internal::RegisterMethod(row);
}

// Raw bytes: the host does not know what the bytes are until the plug-in says so
// with "REALSetStringEncoding".
REALstringStruct* BuildStringEntry(const char* bytes, int32_t length) {
  TraceCall("REALBuildString");
  if (Failing("REALBuildString")) return nullptr;
  if (length < 0 || (bytes == nullptr && length > 0)) return nullptr;
  return internal::NewString(bytes, length, EncodingNone);
}

void SetStringEncodingEntry(REALstringStruct* s, uint32_t encoding) {
  TraceCall("REALSetStringEncoding");
  internal::CheckString("REALSetStringEncoding", s);
  if (s != nullptr) s->encoding = encoding;
}

uint32_t GetStringEncodingEntry(REALstringStruct* s) {
  TraceCall("REALGetStringEncoding");
  internal::CheckString("REALGetStringEncoding", s);
  // Nil has no encoding to report; 0 is also what the plug-in assumes when the host
  // lacks this entry, so both cases read alike.
  return s == nullptr ? 0 : s->encoding;
}

REALstringStruct* ConvertStringEntry(REALstringStruct* s, uint32_t encoding) {
  TraceCall("REALConvertString");
  internal::CheckString("REALConvertString", s);
  if (Failing("REALConvertString")) return nullptr;
  return internal::ConvertString(s, encoding);
}

void LockStringEntry(REALstringStruct* s) {
  TraceCall("REALLockString");
  internal::LockString("REALLockString", s);
}

void UnlockStringEntry(REALstringStruct* s) {
  TraceCall("REALUnlockString");
  internal::UnlockString("REALUnlockString", s);
}

bool GetStringDataEntry(REALstringStruct* s, uint32_t encoding, REALstringData* out) {
  TraceCall("PluginGetStringData");
  if (Failing("PluginGetStringData")) {
    internal::CheckString("PluginGetStringData", s);
    if (out != nullptr) *out = REALstringData{nullptr, 0, encoding, nullptr};
    return false;
  }
  return internal::GetStringData(s, encoding, out);
}

void DisposeStringDataEntry(REALstringData* data) {
  TraceCall("PluginDisposeStringData");
  internal::DisposeStringData(data);
}

REALobjectStruct* NewInstanceEntry(const char* class_name) {
  TraceCall("PluginNewInstance");
  if (Failing("PluginNewInstance")) return nullptr;
  return internal::NewInstance(class_name);
}

bool SetPropValueStringEntry(REALobjectStruct* object, const char* property,
                             REALstringStruct* value) {
  TraceCall("REALSetPropValueString");
  return internal::SetStringProperty(object, property, value);
}

void RaiseExceptionEntry(REALobjectStruct* exception) {
  TraceCall("RuntimeRaiseException");
  internal::RaiseException(exception);
}

const char* StringGetCStringEntry(REALstringStruct* s) {
  TraceCall("StringGetCString");
  internal::CheckString("StringGetCString", s);
  return s == nullptr ? "" : s->buffer + 1;
}

int32_t LenB(REALstringStruct* s) {
  TraceCall("LenB");
  internal::CheckString("LenB", s);
  return s == nullptr ? 0 : s->length;
}

bool IsLenB(const Declaration& declaration) {
  // Matched by signature: the parameter's name does not matter to a caller.
  return internal::EqualsIgnoringCase(declaration.name, "LenB") &&
         declaration.parameters.size() == 1 &&
         declaration.parameters[0].type == Type::kString &&
         !declaration.parameters[0].default_text.has_value() &&
         declaration.result == Type::kInteger;
}

void* LoadGlobalMethodEntry(const char* module, const char* declaration) {
  TraceCall("REALLoadGlobalMethod");
  // Global methods live in no module; the only one the host offers is LenB.
  if (module != nullptr || declaration == nullptr) return nullptr;
  try {
    if (IsLenB(ParseDeclaration(declaration))) {
      return reinterpret_cast<void*>(static_cast<LenBProc>(LenB));
    }
  } catch (const HostError&) {
    // A declaration the host cannot read names no method it has.
  }
  return nullptr;
}

template <typename Proc>
void* Address(Proc proc) {
  return reinterpret_cast<void*>(proc);
}

struct Entry {
  const char* name;
  void* address;
};

const std::vector<Entry>& Entries() {
  static const std::vector<Entry>* entries = new std::vector<Entry>{
      {"RegisterPluginVersion", Address<RegisterPluginVersionProc>(RegisterPluginVersionEntry)},
      {"REALGetRBVersion", Address<REALGetRBVersionProc>(GetRBVersionEntry)},
      {"PluginRegisterMethod", Address<PluginRegisterMethodProc>(RegisterMethodEntry)},
      {"REALBuildString", Address<REALBuildStringProc>(BuildStringEntry)},
      {"REALSetStringEncoding", Address<REALSetStringEncodingProc>(SetStringEncodingEntry)},
      {"REALGetStringEncoding", Address<REALGetStringEncodingProc>(GetStringEncodingEntry)},
      {"REALConvertString", Address<REALConvertStringProc>(ConvertStringEntry)},
      {"REALLockString", Address<REALLockStringProc>(LockStringEntry)},
      {"REALUnlockString", Address<REALUnlockStringProc>(UnlockStringEntry)},
      {"PluginGetStringData", Address<PluginGetStringDataProc>(GetStringDataEntry)},
      {"PluginDisposeStringData", Address<PluginDisposeStringDataProc>(DisposeStringDataEntry)},
      {"PluginNewInstance", Address<PluginNewInstanceProc>(NewInstanceEntry)},
      {"REALSetPropValueString", Address<REALSetPropValueStringProc>(SetPropValueStringEntry)},
      {"RuntimeRaiseException", Address<RuntimeRaiseExceptionProc>(RaiseExceptionEntry)},
      {"StringGetCString", Address<StringGetCStringProc>(StringGetCStringEntry)},
      {"REALLoadGlobalMethod", Address<REALLoadGlobalMethodProc>(LoadGlobalMethodEntry)},
  };
  return *entries;
}

}  // namespace

namespace internal {

bool Tracing() { return tracing_on; }

bool FastConversions() { return TheSwitches().fast_conversions; }

Runtime::ConversionLevel ConversionLevelCap() { return TheSwitches().conversion_cap; }

void TraceLine(std::string line) { TheSwitches().trace.push_back(std::move(line)); }

}  // namespace internal

void* Runtime::Resolve(const char* entry_name) {
  if (entry_name == nullptr) return nullptr;
  Switches& switches = TheSwitches();
  if (tracing_on) internal::TraceLine(std::string("resolve ") + entry_name);
  const std::string_view name(entry_name);
  if (switches.hidden.count(name) != 0) return nullptr;
  if (name == "REALGetRBVersion" && !switches.version.has_value()) return nullptr;
  // Entry names are C symbols to the plug-in: they match exactly.
  for (const Entry& entry : Entries()) {
    if (name == entry.name) return entry.address;
  }
  return nullptr;
}

void Runtime::SetVersion(std::optional<double> version) { TheSwitches().version = version; }
std::optional<double> Runtime::Version() { return TheSwitches().version; }

void Runtime::HideEntry(std::string_view entry_name) {
  TheSwitches().hidden.emplace(entry_name);
}
void Runtime::ShowEntry(std::string_view entry_name) {
  Switches& switches = TheSwitches();
  if (auto it = switches.hidden.find(entry_name); it != switches.hidden.end()) {
    switches.hidden.erase(it);
  }
}
void Runtime::ShowAllEntries() { TheSwitches().hidden.clear(); }

void Runtime::FailEntry(std::string_view entry_name) {
  TheSwitches().failing.emplace(entry_name);
  some_entry_fails = true;
}
void Runtime::HealAllEntries() {
  TheSwitches().failing.clear();
  some_entry_fails = false;
}

void Runtime::SetFastConversions(bool on) { TheSwitches().fast_conversions = on; }

void Runtime::CapConversionLevel(ConversionLevel cap) { TheSwitches().conversion_cap = cap; }
Runtime::ConversionLevel Runtime::ActiveConversionLevel() {
  return internal::ConversionLevelInUse();
}

int64_t Runtime::LiveReferences() {
  return internal::StringReferences() + internal::ObjectReferences() +
         internal::LiveDataCopies();
}
int64_t Runtime::LiveStrings() { return internal::StringCount(); }

void Runtime::StartTrace() {
  Switches& switches = TheSwitches();
  switches.trace.clear();
  tracing_on = true;
}

std::vector<std::string> Runtime::StopTrace() {
  Switches& switches = TheSwitches();
  tracing_on = false;
  return std::exchange(switches.trace, {});
}

}  // namespace zrv::host
