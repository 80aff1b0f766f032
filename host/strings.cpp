// Host strings: their records, their reference counts, the string-data copies handed
// out to plug-ins, and the StringRef holder.
//
// A string is the `REALstringStruct` the plug-in reads, held in a slot of the
// registry's record pool; its bytes (one byte, the content, a zero byte) are framed
// so that the plug-in's `buffer + 1` is the content. A short string's bytes live in
// its own slot, after the header, so that making and dropping one of the many small
// results a host sees costs no heap block; a longer one's live in a block of their
// own from large_bytes.h, which gives large ones mappings of their own. A dead
// record stays marked dead in its slot until 4096 later deaths have pushed it out
// of the pool's quarantine: a pointer the plug-in hands back is thereby known as
// live, dead or foreign, and a stale pointer cannot silently reach a newer string.
// A dead record keeps only its header; its buffer pointer is cleared, so a read
// through a stale record faults instead of reading plausible text, and its bytes
// are freed at once (a block) or made unaddressable in sanitizer builds (bytes in
// the slot), so that a read through a kept buffer pointer is reported as a use
// after free.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host.h"
#include "large_bytes.h"
#include "runtime_internal.h"

namespace zrv::host {
namespace {

constexpr size_t kQuarantineSize = 4096;

// A slot of the pool fits in one cache line (on a 64-bit machine it is one): the
// header, the bytes of a short string, and the pool's mark. The bytes end on an
// 8-byte boundary, the granule of the sanitizers' shadow memory, so that poisoning
// them leaves the mark addressable.
constexpr size_t kSlotBytes = 64;
constexpr size_t kInlineBytes =
    (kSlotBytes - sizeof(REALstringStruct) - sizeof(uint32_t)) / 8 * 8;

struct StringRecord {
  // One reference; the buffer is set by whoever gives the string its bytes. The
  // bytes in the slot are left as the memory has them.
  StringRecord(uint32_t encoding, int32_t length) : header{1, nullptr, encoding, length} {}

  REALstringStruct header;  // first: the plug-in's pointer is the record's
  char inline_bytes[kInlineBytes];
};
static_assert(sizeof(StringRecord) + sizeof(uint32_t) <= kSlotBytes);

struct StringRegistry {
  internal::RecordPool<StringRecord, kQuarantineSize> records;
  int64_t references = 0;
  // Blocks of the string-data copies; a record's `hostReserved` names its block.
  // A list rather than a hash set: a call holds a few copies at a time and gives
  // them back in about the order it took them, latest first, so the search from
  // the end is short, and taking and giving back a copy costs no node of its own.
  std::vector<const void*> copies;

  // The place of `block` among the copies, searched from the latest; copies.size()
  // when it holds no copy.
  size_t FindCopy(const void* block) const {
    for (size_t i = copies.size(); i > 0; --i) {
      if (copies[i - 1] == block) return i - 1;
    }
    return copies.size();
  }
};

// Never destroyed: StringRefs in static storage release their strings at exit. A
// plain pointer, set on first use, rather than a function's static: every check
// of a string reaches the registry, and a pointer costs no guard.
StringRegistry* registry_instance = nullptr;

StringRegistry& Registry() {
  if (registry_instance == nullptr) [[unlikely]] registry_instance = new StringRegistry;
  return *registry_instance;
}

StringRecord* RecordOf(REALstringStruct* s) { return reinterpret_cast<StringRecord*>(s); }
const StringRecord* RecordOf(const REALstringStruct* s) {
  return reinterpret_cast<const StringRecord*>(s);
}

void Bury(REALstringStruct* s) {
  StringRecord* record = RecordOf(s);
  if (s->buffer == record->inline_bytes) {
    internal::Poison(record->inline_bytes, kInlineBytes);
  } else {
    internal::ReleaseBytes(s->buffer);
  }
  s->buffer = nullptr;
  s->length = 0;
  Registry().records.Died(record);
}

[[noreturn]] void StopOnString(std::string_view entry, std::string_view what) {
  std::string message(entry);
  message += what;
  internal::Fatal(message);
}

// The status Fatal exits with instead of aborting (Runtime::ExitOnStop).
std::optional<int> stop_status;

// Four zero bytes after a string-data copy: a terminator for every code-unit width.
constexpr size_t kCopyTerminator = 4;
static_assert(kCopyTerminator <= internal::kDirectSlack);

// The block a direct conversion writes a string-data copy into.
struct CopyRoom {
  char* block = nullptr;
  size_t size = 0;
};

char* TakeCopyRoom(void* context, size_t bytes) {
  auto* room = static_cast<CopyRoom*>(context);
  room->block = internal::AllocateBytes(bytes);
  room->size = room->block != nullptr ? bytes : 0;
  return room->block;
}

// Ends the copy of `length` bytes in `block` (of `size` bytes) with its terminator
// and hands it out in `out`.
bool HandOutCopy(char* block, size_t length, size_t size, uint32_t encoding, REALstringData* out) {
  std::memset(block + length, 0, kCopyTerminator);
  internal::MarkUnusedTail(block, length + kCopyTerminator, size);
  StringRegistry& registry = Registry();
  try {
    registry.copies.push_back(block);
  } catch (const std::bad_alloc&) {
    internal::ReleaseBytes(block);
    internal::NoteAllocationFailure();
    return false;
  }
  *out = REALstringData{block, static_cast<int32_t>(length), encoding, block};
  return true;
}

}  // namespace

void Runtime::ExitOnStop(int status) { stop_status = status; }

namespace internal {

void Fatal(std::string_view message) {
  std::fprintf(stderr, "zrv: host: %.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  if (stop_status) {
    // Nothing the process holds can be trusted to unwind or release: leave at once.
    std::fflush(stdout);
    std::_Exit(*stop_status);
  }
  std::abort();
}

REALstringStruct* NewStringUnfilled(int32_t length, uint32_t encoding) {
  if (length < 0) return nullptr;
  const size_t size = static_cast<size_t>(length);
  // One byte before the content and the zero byte after it; size <= INT32_MAX.
  const size_t framed = size + 2;
  char* block = nullptr;
  if (framed > kInlineBytes) {
    block = AllocateBytes(framed);
    if (block == nullptr) return nullptr;
  }

  StringRegistry& registry = Registry();
  StringRecord* record = registry.records.Born(encoding, length);
  if (record == nullptr) {
    NoteAllocationFailure();
    ReleaseBytes(block);
    return nullptr;
  }
  if (block == nullptr) {
    // In the slot: addressable as far as a block of its own would be.
    block = record->inline_bytes;
    Unpoison(block, framed);
    Poison(block + framed, kInlineBytes - framed);
  }
  block[0] = 0;
  block[size + 1] = 0;
  record->header.buffer = block;
  registry.references += 1;
  return &record->header;
}

REALstringStruct* NewString(const char* bytes, int32_t length, uint32_t encoding) {
  REALstringStruct* s = NewStringUnfilled(length, encoding);
  if (s == nullptr || length == 0) return s;
  const auto size = static_cast<size_t>(length);
  if (bytes != nullptr) {
    CopyBytes(s->buffer + 1, bytes, size);
  } else {
    std::memset(s->buffer + 1, 0, size);
  }
  return s;
}

bool IsNilOrLiveString(const REALstringStruct* s) {
  if (s == nullptr) return true;
  return Registry().records.IsAlive(RecordOf(s)) && s->refCount > 0;
}

void StopOnRefusedString(std::string_view entry, const REALstringStruct* s) {
  using State = decltype(StringRegistry::records)::State;
  switch (Registry().records.StateOf(RecordOf(s))) {
    case State::kAlive:  // with a count no live string has
    case State::kOverwritten:
      StopOnString(entry, " of a string whose record was overwritten");
    case State::kDead:
      StopOnString(entry, " of a string that is no longer alive");
    case State::kForeign:
      StopOnString(entry, " of a pointer that is not a host string");
  }
  std::abort();
}

void LockString(std::string_view entry, REALstringStruct* s) {
  if (s == nullptr) return;
  CheckString(entry, s);
  s->refCount += 1;
  Registry().references += 1;
}

void UnlockString(std::string_view entry, REALstringStruct* s) {
  if (s == nullptr) return;
  CheckString(entry, s);
  s->refCount -= 1;
  Registry().references -= 1;
  if (s->refCount == 0) Bury(s);
}

std::string_view StoredBytes(const REALstringStruct* s) {
  if (s == nullptr || s->length <= 0) return {};
  return {s->buffer + 1, static_cast<size_t>(s->length)};
}

bool GetStringData(REALstringStruct* s, uint32_t encoding, REALstringData* out) {
  if (out == nullptr) Fatal("PluginGetStringData with no record to fill");
  CheckString("PluginGetStringData", s);
  *out = REALstringData{nullptr, 0, encoding, nullptr};
  if (s == nullptr) return false;

  std::string_view text = StoredBytes(s);
  const bool converting = encoding != EncodingNone && encoding != s->encoding;
  if (converting) {
    // Where the conversion allows, it writes straight into the copy's block.
    // A room sized for a bound may be out of reach where the exact result's is
    // not; the general way then tries, and only a failure of its own is noted.
    CopyRoom room;
    size_t length = 0;
    const bool noted_before = TakeAllocationFailure();
    const DirectOutcome outcome = ConvertDirect(text, s->encoding, encoding, TakeCopyRoom, &room, &length);
    TakeAllocationFailure();
    if (noted_before) NoteAllocationFailure();
    if (outcome == DirectOutcome::kWritten) return HandOutCopy(room.block, length, room.size, encoding, out);
    ReleaseBytes(room.block);
    if (outcome == DirectOutcome::kNoResult) return false;
    const std::optional<std::string_view> converted = ConvertBytes(text, s->encoding, encoding);
    if (!converted) {
      TrimConversionBuffers();
      return false;
    }
    text = *converted;
  }
  char* block = AllocateBytes(text.size() + kCopyTerminator);
  if (block != nullptr && !text.empty()) CopyBytes(block, text.data(), text.size());
  if (converting) TrimConversionBuffers();
  if (block == nullptr) return false;
  return HandOutCopy(block, text.size(), text.size() + kCopyTerminator, encoding, out);
}

void DisposeStringData(REALstringData* data) {
  if (data == nullptr) Fatal("PluginDisposeStringData with no record");
  StringRegistry& registry = Registry();
  const size_t at =
      data->hostReserved == nullptr ? registry.copies.size() : registry.FindCopy(data->hostReserved);
  if (data->data != data->hostReserved || at == registry.copies.size()) {
    Fatal("PluginDisposeStringData of a record that holds no live string-data copy");
  }
  registry.copies[at] = registry.copies.back();
  registry.copies.pop_back();
  ReleaseBytes(static_cast<char*>(data->hostReserved));
  *data = REALstringData{nullptr, 0, 0, nullptr};
}

int64_t StringReferences() { return Registry().references; }
int64_t StringCount() { return static_cast<int64_t>(Registry().records.LiveCount()); }
int64_t LiveDataCopies() { return static_cast<int64_t>(Registry().copies.size()); }

}  // namespace internal

StringRef StringRef::Adopt(REALstringStruct* s) noexcept {
  internal::CheckString("StringRef::Adopt", s);
  return StringRef(s);
}

StringRef StringRef::Retain(REALstringStruct* s) noexcept {
  internal::LockString("StringRef::Retain", s);
  return StringRef(s);
}

StringRef& StringRef::operator=(StringRef&& other) noexcept {
  if (this != &other) {
    internal::UnlockString("StringRef release", s_);
    s_ = other.release();
  }
  return *this;
}

StringRef::StringRef(const StringRef& other) noexcept : s_(other.s_) {
  internal::LockString("StringRef copy", s_);
}

StringRef& StringRef::operator=(const StringRef& other) noexcept {
  if (this != &other) {
    internal::LockString("StringRef copy", other.s_);
    internal::UnlockString("StringRef release", s_);
    s_ = other.s_;
  }
  return *this;
}

void StringRef::Drop(REALstringStruct* s) noexcept { internal::UnlockString("StringRef release", s); }

std::string_view StringRef::bytes() const noexcept { return internal::StoredBytes(s_); }

uint32_t StringRef::encoding() const noexcept {
  return s_ == nullptr ? uint32_t{EncodingNone} : s_->encoding;
}

StringRef MakeString(std::string_view bytes, uint32_t encoding) {
  if (bytes.size() > INT32_MAX) throw HostError("a host string holds at most 2^31-1 bytes");
  REALstringStruct* s =
      internal::NewString(bytes.data(), static_cast<int32_t>(bytes.size()), encoding);
  if (s == nullptr) throw std::bad_alloc();
  return StringRef::Adopt(s);
}

StringRef MakeText(std::string_view utf8, uint32_t encoding) {
  return Convert(MakeString(utf8, EncodingUTF8), encoding);
}

StringRef Convert(const StringRef& s, uint32_t encoding) {
  return StringRef::Adopt(internal::ConvertString(s.get(), encoding));
}

}  // namespace zrv::host
