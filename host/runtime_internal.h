// The runtime's own interface between its parts: the string registry, the
// conversions, the objects, the trace and the loader's registration hook.
//
// Every function here is the host acting on its own behalf: none of them records a
// trace line, so only what a plug-in does through its resolver shows in a trace. A
// function that takes an entry name uses it only in the message it prints when it
// stops the process ("zrv: host: REALUnlockString of a string that is no longer
// alive"). Nothing here throws across a plug-in call: failures are nil, false or a
// stop of the process.
#ifndef ZRV_HOST_RUNTIME_INTERNAL_H_
#define ZRV_HOST_RUNTIME_INTERNAL_H_

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host.h"
#include "rb_plugin_interface.h"

namespace zrv::host::internal {

// Prints "zrv: host: <message>" on stderr and aborts the process, or exits with the
// status that Runtime::ExitOnStop set.
[[noreturn]] void Fatal(std::string_view message);

// ASCII case-insensitive equality: names in the host language ignore case.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

// The records of one kind (strings, objects), and which of them are alive and which
// died lately. Records live in slots of large chunks the pool owns, each slot with a
// mark after its record, so a check is a comparison with the newest chunk's bounds
// (or, for an older record, a search among a few chunk addresses) and a read of the
// mark: no lookup in a set as large as the number of live records. A pointer the
// pool did not hand out is known as foreign from its address alone, without reading
// through it.
//
// A dead record keeps its slot, marked dead, until `Capacity` later deaths push it
// out of a quarantine; only then may the slot hold a newer record. A pointer a
// plug-in hands back after the death is thereby recognised as dead instead of
// reaching a newer record. A dead record's destructor runs when its slot is reused,
// so what the owner left in it stays readable until then.
//
// Every call of a plug-in function checks a few records, so the checks are inline
// and the common answer (alive, in the newest chunk) takes a handful of
// instructions.
template <typename Record, size_t Capacity>
class RecordPool {
 public:
  enum class State { kAlive, kDead, kForeign, kOverwritten };

  RecordPool() = default;
  RecordPool(const RecordPool&) = delete;
  RecordPool& operator=(const RecordPool&) = delete;

  // A new live record built from `fields`; null when no memory is left. The fields
  // come built, so that moving them into the slot cannot fail half-way.
  template <typename... Fields>
  Record* Born(Fields&&... fields) {
    Slot* slot = TakeSlot();
    if (slot == nullptr) return nullptr;
    new (&slot->record) Record{std::forward<Fields>(fields)...};
    slot->mark = kAliveMark;
    live_ += 1;
    return &slot->record;
  }

  // True when `record` is a live record of this pool; the same as
  // `StateOf(record) == State::kAlive`.
  bool IsAlive(const Record* record) const {
    const Slot* slot = SlotAt(record);
    return slot != nullptr && slot->mark == kAliveMark;
  }

  // kForeign for an address that is no slot handed out; else what the slot's mark
  // says, kOverwritten when the mark is neither alive nor dead.
  State StateOf(const Record* record) const {
    const Slot* slot = SlotAt(record);
    if (slot == nullptr) return State::kForeign;
    if (slot->mark == kAliveMark) return State::kAlive;
    if (slot->mark == kDeadMark) return State::kDead;
    return State::kOverwritten;
  }

  size_t LiveCount() const { return live_; }

  // Marks a live record dead and queues it; the oldest dead one beyond `Capacity`
  // leaves the quarantine, its slot free for a newer record.
  void Died(Record* record) {
    Slot* slot = reinterpret_cast<Slot*>(record);
    slot->mark = kDeadMark;
    live_ -= 1;
    if (buried_count_ == Capacity) {
      reusable_.push_back(buried_[buried_head_]);
      buried_[buried_head_] = slot;
      buried_head_ = (buried_head_ + 1) % Capacity;
    } else {
      buried_[(buried_head_ + buried_count_) % Capacity] = slot;
      buried_count_ += 1;
    }
  }

 private:
  static constexpr uint32_t kAliveMark = 0x5A525641;  // "ZRVA"
  static constexpr uint32_t kDeadMark = 0x5A52565A;   // "ZRVZ"
  static constexpr size_t kChunkBytes = size_t{1} << 20;
  static constexpr std::align_val_t kChunkAlignment{64};

  struct Slot {
    Record record;  // first: a record's address is its slot's
    uint32_t mark;  // alive or dead once the slot was handed out
  };
  static constexpr size_t kSlotsPerChunk = kChunkBytes / sizeof(Slot);

  // The slot at `record`'s address if the pool has handed it out, else null.
  const Slot* SlotAt(const Record* record) const {
    const auto address = reinterpret_cast<uintptr_t>(record);
    // Most records a call meets were made lately, in the newest chunk, whose slots
    // up to `fresh_` have been handed out: no search for them. An address below the
    // chunk wraps to a large offset and fails the bound as one past it does.
    const auto newest = reinterpret_cast<uintptr_t>(newest_);
    const uintptr_t offset = address - newest;
    if (offset < reinterpret_cast<uintptr_t>(fresh_) - newest) {
      return offset % sizeof(Slot) == 0 ? newest_ + offset / sizeof(Slot) : nullptr;
    }
    return SlotInOlderChunk(address);
  }

  // SlotAt for an address outside the newest chunk's handed-out slots.
  const Slot* SlotInOlderChunk(uintptr_t address) const {
    // The chunk of the last older record checked first: a host's calls tend to
    // pass records made together, such as the strings of one list.
    if (const Slot* chunk = last_older_; chunk != nullptr) {
      const uintptr_t offset = address - reinterpret_cast<uintptr_t>(chunk);
      if (offset < kSlotsPerChunk * sizeof(Slot)) {
        return offset % sizeof(Slot) == 0 ? chunk + offset / sizeof(Slot) : nullptr;
      }
    }
    // The last chunk that starts at or before the address, by a search without
    // branches on the comparisons: records of older chunks come in no order a
    // branch predictor could learn.
    size_t count = chunks_.size();
    if (count == 0) return nullptr;
    Slot* const* base = chunks_.data();
    while (count > 1) {
      const size_t half = count / 2;
      base = reinterpret_cast<uintptr_t>(base[half]) <= address ? base + half : base;
      count -= half;
    }
    const Slot* chunk = *base;
    if (address < reinterpret_cast<uintptr_t>(chunk)) return nullptr;
    // The newest chunk's slots past `fresh_` were never handed out, and the rest
    // of it the fast path has seen.
    if (chunk == newest_) return nullptr;
    const uintptr_t offset = address - reinterpret_cast<uintptr_t>(chunk);
    if (offset >= kSlotsPerChunk * sizeof(Slot)) return nullptr;
    last_older_ = chunk;
    return offset % sizeof(Slot) == 0 ? chunk + offset / sizeof(Slot) : nullptr;
  }

  Slot* TakeSlot() {
    if (!reusable_.empty()) {
      Slot* slot = reusable_.back();
      reusable_.pop_back();
      slot->record.~Record();
      return slot;
    }
    if (newest_ == nullptr || fresh_ == newest_ + kSlotsPerChunk) {
      // Chunks come from the heap and stay reachable from the pool, so a leak
      // checker sees what the records point to.
      // Aligned to a cache line, so that a slot of that size is one line.
      auto* chunk = static_cast<Slot*>(
          ::operator new(kSlotsPerChunk * sizeof(Slot), kChunkAlignment, std::nothrow));
      if (chunk == nullptr) return nullptr;
      try {
        // Room for every slot, so that a death never allocates; reserved first, so
        // that a failure leaves no freed chunk among the chunks.
        reusable_.reserve((chunks_.size() + 1) * kSlotsPerChunk);
        chunks_.insert(std::upper_bound(chunks_.begin(), chunks_.end(), chunk, std::less<>()),
                       chunk);
      } catch (const std::bad_alloc&) {
        ::operator delete(chunk, kChunkAlignment);
        return nullptr;
      }
      newest_ = chunk;
      fresh_ = chunk;
    }
    return fresh_++;
  }

  std::vector<Slot*> chunks_;  // by address; never freed, as records may be read late
  Slot* newest_ = nullptr;     // the chunk fresh slots come from
  // The older chunk (full: every slot handed out) that held the last older record
  // checked, or null.
  mutable const Slot* last_older_ = nullptr;
  Slot* fresh_ = nullptr;      // its first slot never handed out
  std::vector<Slot*> reusable_;  // dead slots out of the quarantine, taken first
  // The quarantine: a ring of the latest deaths, oldest at the head.
  std::array<Slot*, Capacity> buried_{};
  size_t buried_head_ = 0;
  size_t buried_count_ = 0;
  size_t live_ = 0;
};

// --- Strings (strings.cpp) ---

// A new string with one reference, holding a copy of `length` bytes (zeros when
// `bytes` is null), tagged `encoding`. Null for a negative `length` or when memory
// runs out.
REALstringStruct* NewString(const char* bytes, int32_t length, uint32_t encoding);
// As NewString, for a caller that writes all `length` bytes of the content itself:
// they are left as the memory had them; the byte before and the zero byte after
// are set.
REALstringStruct* NewStringUnfilled(int32_t length, uint32_t encoding);
// True when `s` is nil or a live host string. A pointer that is no host string is
// known as such from its address alone, without reading through it.
bool IsNilOrLiveString(const REALstringStruct* s);
// Stops the process with a message that names `entry` and says what `s` is: dead,
// overwritten or no host string at all. For a string IsNilOrLiveString refused.
[[noreturn]] void StopOnRefusedString(std::string_view entry, const REALstringStruct* s);
// Stops the process unless `s` is nil or a live host string; `entry` names the
// operation in the message.
inline void CheckString(std::string_view entry, const REALstringStruct* s) {
  if (!IsNilOrLiveString(s)) [[unlikely]] StopOnRefusedString(entry, s);
}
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
// Frees the buffers of ConvertBytes that one large conversion grew, once its
// result has been copied out of them.
void TrimConversionBuffers();
// For tests: the bytes ConvertBytes' buffers hold now, and the most its UTF-16
// buffer ever held.
size_t ConversionBufferBytes();
size_t MostConversionUnitBytes();

// Conversions that need no buffer of their own: those from the single-byte
// encodings (raw bytes, Mac OS Roman, Windows Latin 1, ASCII) into UTF-8, UTF-16,
// UTF-32 and ASCII, measured first and written byte by byte from a table, and the
// fast paths between well-formed UTF-8 and UTF-16, written into room for their
// longest result. `room(context, bytes)` is asked at most once, for the result and
// kDirectSlack bytes after it that the conversion may scribble on (and the caller
// may use for terminators); it gives null when that storage cannot be had.
using ResultRoom = char* (*)(void* context, size_t bytes);
inline constexpr size_t kDirectSlack = 64;
enum class DirectOutcome {
  kWritten,        // `*length` bytes written into the room
  kNoPath,         // no such conversion for this pair, or no room: the general way converts it
  kNotWellFormed,  // the room was taken, but the source is for the general way
  kNoResult,       // the result would pass the 32-bit length range: there is none
};
DirectOutcome ConvertDirect(std::string_view bytes, uint32_t from, uint32_t to, ResultRoom room, void* context,
                            size_t* length);

// --- Objects (objects.cpp) ---

REALobjectStruct* NewInstance(const char* class_name);
bool SetStringProperty(REALobjectStruct* object, const char* property, REALstringStruct* value);
// Takes over the object's reference as the pending exception.
void RaiseException(REALobjectStruct* object);
int64_t ObjectReferences();  // references held on live objects, the pending one included
// Whether an exception was raised since the pending one was last taken: what a call
// asks before it takes one.
bool ExceptionPending();

// --- Switches and trace (entries.cpp) ---

bool Tracing();
void TraceLine(std::string line);
// The switch `Runtime::SetFastConversions` sets.
bool FastConversions();
// The cap `Runtime::CapConversionLevel` sets.
Runtime::ConversionLevel ConversionLevelCap();
// The cap, lowered to what the CPU has (encodings.cpp).
Runtime::ConversionLevel ConversionLevelInUse();

// --- Loading (plugin.cpp) ---

// "PluginRegisterMethod" and "RegisterPluginVersion" on behalf of the plug-in that
// is being loaded; outside a load both are ignored.
void RegisterMethod(REALmethodDefinition* row);
void RegisterVersion(int32_t version);

}  // namespace zrv::host::internal

#endif  // ZRV_HOST_RUNTIME_INTERNAL_H_
