// The runtime's own interface between its parts: the string registry, the
// conversions, the objects, the trace and the loader's registration hook.
//
// Every function here is the host acting on its own behalf: none of them records a
// trace line, so only what a plug-in does through its resolver shows in a trace. A
// function that takes an entry name uses it only in the message it prints when it
// stops the process ("zrv host: REALUnlockString of a string that is no longer
// alive"). Nothing here throws across a plug-in call: failures are nil, false or a
// stop of the process.
#ifndef ZRV_HOST_RUNTIME_INTERNAL_H_
#define ZRV_HOST_RUNTIME_INTERNAL_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "rb_plugin_interface.h"

namespace zrv::host::internal {

// Prints "zrv host: <message>" on stderr and aborts the process.
[[noreturn]] void Fatal(std::string_view message);

// ASCII case-insensitive equality: names in the host language ignore case.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

// Which records of one kind (strings, objects) are alive, and which died lately. A
// dead record is kept until `Capacity` later deaths push it out, so that a pointer
// a plug-in hands back after the death is recognised as dead instead of reaching
// whatever the allocator put at that address next.
template <typename Record, size_t Capacity>
class Liveness {
 public:
  void Born(const Record* record) { live_.insert(record); }
  bool IsAlive(const Record* record) const { return live_.count(record) != 0; }
  bool IsDead(const Record* record) const { return dead_.count(record) != 0; }
  size_t LiveCount() const { return live_.size(); }

  // Moves a live record to the dead; the oldest dead one beyond `Capacity` is deleted.
  void Died(Record* record) {
    live_.erase(record);
    dead_.insert(record);
    buried_.push_back(record);
    if (buried_.size() > Capacity) {
      Record* oldest = buried_.front();
      buried_.pop_front();
      dead_.erase(oldest);
      delete oldest;
    }
  }

 private:
  std::unordered_set<const Record*> live_;
  std::unordered_set<const Record*> dead_;
  std::deque<Record*> buried_;  // oldest death first
};

// --- Strings (strings.cpp) ---

// A new string with one reference, holding a copy of `length` bytes (none when
// `bytes` is null), tagged `encoding`. `length` must not be negative.
REALstringStruct* NewString(const char* bytes, int32_t length, uint32_t encoding);
// Stops the process unless `s` is nil or a live host string; `entry` names the
// operation in the message.
void CheckString(std::string_view entry, const REALstringStruct* s);
// Add and drop one reference after checking `s` as above; nil does nothing.
void LockString(std::string_view entry, REALstringStruct* s);
void UnlockString(std::string_view entry, REALstringStruct* s);
// The content of a live string (empty for nil); valid while the string lives.
std::string_view StoredBytes(const REALstringStruct* s);

// Private copies of a string's text handed out in a `REALstringData` record.
// `GetStringData` fills the record (and clears it on failure); `DisposeStringData`
// stops the process for a record that does not hold a live copy.
bool GetStringData(REALstringStruct* s, uint32_t encoding, REALstringData* out);
void DisposeStringData(REALstringData* data);

int64_t StringReferences();  // sum of the reference counts of live strings
int64_t StringCount();       // number of live strings
int64_t LiveDataCopies();    // string-data copies not yet disposed of

// --- Conversions (encodings.cpp) ---

// True for the seven ids the runtime converts between (EncodingNone included).
bool IsKnownEncoding(uint32_t encoding);
// `bytes` read in encoding `from`, written in encoding `to`; nullopt for an unknown
// id or a result beyond the 32-bit length range. The view points into a buffer of
// the converters' that the next conversion overwrites, or into `bytes` itself when
// the result is the source unchanged (an empty source, the target EncodingNone, or
// a source already valid in the target's form, such as ASCII text to UTF-8).
std::optional<std::string_view> ConvertBytes(std::string_view bytes, uint32_t from, uint32_t to);
// A new string (one reference) holding `s` converted to `encoding`; nil for a nil
// `s`, an unknown id on either side, or a result beyond the 32-bit length range.
REALstringStruct* ConvertString(const REALstringStruct* s, uint32_t encoding);

// --- Objects (objects.cpp) ---

REALobjectStruct* NewInstance(const char* class_name);
bool SetStringProperty(REALobjectStruct* object, const char* property, REALstringStruct* value);
// Takes over the object's reference as the pending exception.
void RaiseException(REALobjectStruct* object);
int64_t ObjectReferences();  // references held on live objects, the pending one included

// --- Switches and trace (entries.cpp) ---

bool Tracing();
void TraceLine(std::string line);
// The switch `Runtime::SetFastConversions` sets.
bool FastConversions();

// --- Loading (plugin.cpp) ---

// "PluginRegisterMethod" and "RegisterPluginVersion" on behalf of the plug-in that
// is being loaded; outside a load both are ignored.
void RegisterMethod(REALmethodDefinition* row);
void RegisterVersion(int32_t version);

}  // namespace zrv::host::internal

#endif  // ZRV_HOST_RUNTIME_INTERNAL_H_
