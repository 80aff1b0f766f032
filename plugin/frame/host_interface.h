// Wrappers of the host's entry points.
//
// Each wrapper asks `gResolver` for its entry by name on first use and keeps the
// address. While the host lacks the entry, the wrapper asks again on every call and
// gives nil, 0 or false, or does nothing, so a missing entry degrades a function's
// result instead of crashing it.
#ifndef ZRV_PLUGIN_FRAME_HOST_INTERFACE_H_
#define ZRV_PLUGIN_FRAME_HOST_INTERFACE_H_

#include <cstdint>

#include "rb_plugin_interface.h"

// Drops every entry address kept so far; called when the plug-in is handed a
// resolver, whose entries may differ from those of an earlier one.
void ForgetHostEntries();

// "PluginRegisterMethod": hands one table row to the host.
void REALRegisterMethod(REALmethodDefinition* row);
// "REALBuildString": a new host string holding a copy of the bytes (the caller's
// reference), or nil. `REALBuildUnicodeString` is the only caller.
REALstringStruct* originalREALBuildString(const char* bytes, int32_t length);
// "REALSetStringEncoding": retags the string; the bytes stay as they are.
void REALSetStringEncoding(REALstringStruct* s, uint32_t encoding);
// "REALGetStringEncoding": the string's encoding id; 0 without the entry.
uint32_t REALGetStringEncoding(REALstringStruct* s);
// "REALConvertString": a new string in `encoding` (the caller's reference), or nil.
REALstringStruct* REALConvertString(REALstringStruct* s, uint32_t encoding);
// Whether the host has "REALConvertString" and "REALSetStringEncoding". A function
// that can read a string's stored bytes in place where it would otherwise convert
// them asks this first, so that a host without the conversion gives the same
// results either way.
bool HostConvertsStrings();
// "REALLockString" and "REALUnlockString": add and drop one reference. The lock
// tells whether a reference was added, so that a holder drops only what it took.
bool REALLockString(REALstringStruct* s);
void REALUnlockString(REALstringStruct* s);
// "PluginGetStringData": fills `out` with a private copy of the text in `encoding`,
// followed by zero bytes. Without that entry, the copy is made from
// "StringGetCString" and the host's "LenB( s as string ) as integer". False when
// neither way is open, for a nil string, or when the conversion or copy fails.
bool REALGetStringData(REALstringStruct* s, uint32_t encoding, REALstringData* out);
// "PluginDisposeStringData": releases a copy from `REALGetStringData`.
void REALDisposeStringData(REALstringData* data);
// "PluginNewInstance": a new object of the named class, or nil.
REALobjectStruct* REALnewInstance(const char* className);
// "REALSetPropValueString": sets a string property of an object.
void REALSetPropValue(REALobjectStruct* object, const char* property, REALstringStruct* value);
// "RuntimeRaiseException": raises the object in the host program; returns.
void REALRaiseException(REALobjectStruct* exception);

// The stored bytes of a host string, read in place: nil and a non-positive length
// both read as no bytes.
struct StoredBytes {
  const unsigned char* data = nullptr;
  int32_t length = 0;
};
inline StoredBytes ReadStoredBytes(const REALstringStruct* s) {
  if (s == nullptr || s->buffer == nullptr || s->length <= 0) return {};
  return {reinterpret_cast<const unsigned char*>(s->buffer + 1), s->length};
}

// Holds one reference to a host string and drops it when it goes out of scope.
class ScopedHostString {
 public:
  ScopedHostString() = default;
  explicit ScopedHostString(REALstringStruct* s) : s_(s) {}
  ScopedHostString(const ScopedHostString&) = delete;
  ScopedHostString& operator=(const ScopedHostString&) = delete;
  ~ScopedHostString() { reset(); }

  REALstringStruct* get() const { return s_; }
  REALstringStruct* release() {
    REALstringStruct* s = s_;
    s_ = nullptr;
    return s;
  }
  void reset(REALstringStruct* s = nullptr) {
    if (s_ != nullptr) REALUnlockString(s_);
    s_ = s;
  }

 private:
  REALstringStruct* s_ = nullptr;
};

#endif  // ZRV_PLUGIN_FRAME_HOST_INTERFACE_H_
