#include "frame/host_interface.h"

#include <cstdlib>
#include <cstring>

#include "common/copy_bytes.h"
#include "frame/host_state.h"
#include "frame/memory_blocks.h"

namespace {

// Bumped for every resolver the plug-in is handed; an address kept from an earlier
// resolver is looked up again.
unsigned resolverGeneration = 0;

// One host entry, looked up by name on first use. A miss is not remembered: the
// host may gain the entry later, so the next call asks again.
template <typename Proc>
class HostEntry {
 public:
  explicit constexpr HostEntry(const char* name) : name_(name) {}

  Proc Get() {
    if (generation_ != resolverGeneration) {
      proc_ = nullptr;
      generation_ = resolverGeneration;
    }
    if (proc_ == nullptr && gResolver != nullptr) {
      proc_ = reinterpret_cast<Proc>(gResolver(name_));
    }
    return proc_;
  }

 private:
  const char* name_;
  Proc proc_ = nullptr;
  unsigned generation_ = 0;
};

HostEntry<PluginRegisterMethodProc> registerMethod("PluginRegisterMethod");
HostEntry<REALBuildStringProc> buildString("REALBuildString");
HostEntry<REALSetStringEncodingProc> setStringEncoding("REALSetStringEncoding");
HostEntry<REALGetStringEncodingProc> getStringEncoding("REALGetStringEncoding");
HostEntry<REALConvertStringProc> convertString("REALConvertString");
HostEntry<REALLockStringProc> lockString("REALLockString");
HostEntry<REALUnlockStringProc> unlockString("REALUnlockString");
HostEntry<PluginGetStringDataProc> getStringData("PluginGetStringData");
HostEntry<PluginDisposeStringDataProc> disposeStringData("PluginDisposeStringData");
HostEntry<PluginNewInstanceProc> newInstance("PluginNewInstance");
HostEntry<REALSetPropValueStringProc> setPropValue("REALSetPropValueString");
HostEntry<RuntimeRaiseExceptionProc> raiseException("RuntimeRaiseException");
HostEntry<StringGetCStringProc> stringGetCString("StringGetCString");
HostEntry<REALLoadGlobalMethodProc> loadGlobalMethod("REALLoadGlobalMethod");

// Marks a string-data record whose copy the plug-in made itself (the host lacked
// "PluginGetStringData"), so that it is freed here even if the host has a dispose
// entry of its own.
char pluginCopyMark;

// The host's byte-length function, which the copy fallback of `REALGetStringData`
// needs. Looked up through "REALLoadGlobalMethod" and kept once found.
LenBProc LenB() {
  static LenBProc lenB = nullptr;
  static unsigned generation = 0;
  if (generation != resolverGeneration) {
    lenB = nullptr;
    generation = resolverGeneration;
  }
  if (lenB == nullptr) {
    if (REALLoadGlobalMethodProc load = loadGlobalMethod.Get()) {
      lenB = reinterpret_cast<LenBProc>(load(nullptr, "LenB( s as string ) as integer"));
    }
  }
  return lenB;
}

// Copies a string's bytes when the host lacks "PluginGetStringData": from the string
// itself for raw bytes or its own encoding, else from the host's conversion.
bool CopyStringData(REALstringStruct* s, uint32_t encoding, REALstringData* out) {
  StringGetCStringProc getCString = stringGetCString.Get();
  LenBProc lenB = LenB();
  if (getCString == nullptr || lenB == nullptr || s == nullptr) return false;

  ScopedHostString converted;
  REALstringStruct* from = s;
  if (encoding != EncodingNone && encoding != REALGetStringEncoding(s)) {
    converted.reset(REALConvertString(s, encoding));
    if (converted.get() == nullptr) return false;
    from = converted.get();
  }
  const char* bytes = getCString(from);
  const int32_t length = lenB(from);
  if (bytes == nullptr || length < 0 || length > INT32_MAX - 4) return false;

  // Four zero bytes after the copy, so that every reader finds a terminator.
  if (BufferFaulted(static_cast<size_t>(length) + 4)) return false;
  auto* copy = static_cast<char*>(std::calloc(static_cast<size_t>(length) + 4, 1));
  if (copy == nullptr) return false;
  zrv::CopyBytes(copy, bytes, static_cast<size_t>(length));
  out->data = copy;
  out->length = length;
  out->encoding = encoding;
  out->hostReserved = &pluginCopyMark;
  return true;
}

}  // namespace

void ForgetHostEntries() { ++resolverGeneration; }

void REALRegisterMethod(REALmethodDefinition* row) {
  if (PluginRegisterMethodProc proc = registerMethod.Get()) proc(row);
}

REALstringStruct* originalREALBuildString(const char* bytes, int32_t length) {
  REALBuildStringProc proc = buildString.Get();
  return proc != nullptr ? proc(bytes, length) : nullptr;
}

void REALSetStringEncoding(REALstringStruct* s, uint32_t encoding) {
  if (REALSetStringEncodingProc proc = setStringEncoding.Get()) proc(s, encoding);
}

uint32_t REALGetStringEncoding(REALstringStruct* s) {
  REALGetStringEncodingProc proc = getStringEncoding.Get();
  return proc != nullptr ? proc(s) : 0;
}

REALstringStruct* REALConvertString(REALstringStruct* s, uint32_t encoding) {
  REALConvertStringProc proc = convertString.Get();
  return proc != nullptr ? proc(s, encoding) : nullptr;
}

bool HostConvertsStrings() { return convertString.Get() != nullptr && setStringEncoding.Get() != nullptr; }

bool REALLockString(REALstringStruct* s) {
  REALLockStringProc proc = lockString.Get();
  if (proc == nullptr) return false;
  proc(s);
  return true;
}

void REALUnlockString(REALstringStruct* s) {
  if (REALUnlockStringProc proc = unlockString.Get()) proc(s);
}

bool REALGetStringData(REALstringStruct* s, uint32_t encoding, REALstringData* out) {
  if (PluginGetStringDataProc proc = getStringData.Get()) return proc(s, encoding, out);
  return CopyStringData(s, encoding, out);
}

void REALDisposeStringData(REALstringData* data) {
  if (data->hostReserved != &pluginCopyMark) {
    if (PluginDisposeStringDataProc proc = disposeStringData.Get()) {
      proc(data);
      return;
    }
  }
  std::free(const_cast<void*>(data->data));
  data->data = nullptr;
  data->length = 0;
  data->hostReserved = nullptr;
}

REALobjectStruct* REALnewInstance(const char* className) {
  PluginNewInstanceProc proc = newInstance.Get();
  return proc != nullptr ? proc(className) : nullptr;
}

void REALSetPropValue(REALobjectStruct* object, const char* property, REALstringStruct* value) {
  if (REALSetPropValueStringProc proc = setPropValue.Get()) proc(object, property, value);
}

void REALRaiseException(REALobjectStruct* exception) {
  if (RuntimeRaiseExceptionProc proc = raiseException.Get()) proc(exception);
}
