/*
 * Collects UTF-16 units or bytes in one growing memory block and turns it into a host string. The
 * public functions view either builder through a BlockState and share one path: Start allocates,
 * Reserve makes room ahead of a write, End gives the block away. A failed growth leaves the block
 * nil, and that nil carries the failure onward: later additions skip themselves and Finish returns
 * nil.
 */
#include "hoststring/builders.h"

#include <cstring>

#include "hoststring/result_strings.h"

namespace {

// Both builders share their block bookkeeping; only the unit size differs.
struct BlockState {
  // References into the caller's builder, so a BlockState passed by value still updates the
  // builder itself.
  Handle& block;
  int32_t& used;
  int32_t& capacity;
};

void Drop(BlockState b) {
  DisposeHandle(b.block);
  b.block = nullptr;
  b.used = 0;
  b.capacity = 0;
}

bool Start(BlockState b, int initialBytes) {
  b.used = 0;
  b.capacity = 0;
  // A block the builder already holds is overwritten, not released, so start only a fresh or
  // finished builder.
  b.block = initialBytes < 0 ? nullptr : NewHandle(initialBytes);
  if (b.block == nullptr) return false;
  b.capacity = initialBytes;
  return true;
}

// Makes room for `needed` bytes; on failure the builder is dropped. Sizes are
// computed in 64 bits so that no addition can wrap.
bool Reserve(BlockState b, int64_t needed) {
  if (b.block == nullptr) return false;
  if (b.capacity >= needed) return true;
  // With 4 units in a 16-byte block, one more needs 2 * 4 + 10 = 18 bytes, so the block grows to
  // 4114.
  const int64_t newSize = zrv::BuilderGrowth(needed);
  if (newSize < 0) {
    Drop(b);
    return false;
  }
  SetHandleSize(b.block, static_cast<int32_t>(newSize));
  // The resize reports no error; a refused one leaves the old size, which the next test finds too
  // small.
  b.capacity = GetHandleSize(b.block);
  if (b.capacity < needed) {
    Drop(b);
    return false;
  }
  return true;
}

// Writes `count` units of `unitSize` bytes at unit position `used`.
void Write(BlockState b, const void* units, int64_t count, size_t unitSize) {
  HLock(b.block);
  std::memcpy(*b.block + static_cast<size_t>(b.used) * unitSize, units,
              static_cast<size_t>(count) * unitSize);
  HUnlock(b.block);
  b.used = static_cast<int32_t>(b.used + count);
}

REALstringStruct* End(BlockState b, int32_t byteLength, uint32_t encoding) {
  if (b.block == nullptr) return nullptr;
  const Handle block = b.block;
  b.block = nullptr;
  // The block is already detached, so this only clears the counters; BuildResultFromBlock releases
  // the block.
  Drop(b);
  return BuildResultFromBlock(block, byteLength, encoding);
}

BlockState State(UnicodeStringHandle& h) { return {h.block, h.used, h.capacity}; }
BlockState State(AsciiStringHandle& h) { return {h.block, h.used, h.capacity}; }

}  // namespace

bool Init(UnicodeStringHandle& builder, int initialBytes) {
  return Start(State(builder), initialBytes);
}

void Add(UnicodeStringHandle& builder, unsigned short unit) {
  const uint16_t u = unit;
  if (Reserve(State(builder), zrv::UnitAdditionNeed(builder.used))) Write(State(builder), &u, 1, 2);
}

void Add(UnicodeStringHandle& builder, char const* entityName) {
  const int64_t length = static_cast<int64_t>(std::strlen(entityName));
  // Reserve may move the block, so the write address is taken only afterwards.
  if (!Reserve(State(builder), zrv::NameAdditionNeed(builder.used, length))) return;
  // One pinning around the whole reference, not one per unit.
  HLock(builder.block);
  auto* out = reinterpret_cast<uint16_t*>(*builder.block) + builder.used;
  *out++ = u'&';
  for (int64_t i = 0; i < length; ++i) *out++ = static_cast<unsigned char>(entityName[i]);
  *out = u';';
  HUnlock(builder.block);
  builder.used = static_cast<int32_t>(builder.used + length + 2);
}

void AddUnits(UnicodeStringHandle& builder, void const* units, int count) {
  if (count <= 0) return;
  // Equals what Add would need for the last unit: with 5 used and 3 to add, 2 * 8 + 8 = 24 = 2 * 7
  // + 10.
  if (Reserve(State(builder), 2 * (int64_t{builder.used} + count) + 8)) {
    Write(State(builder), units, count, 2);
  }
}

REALstringStruct* Finish(UnicodeStringHandle& builder) {
  // The byte length is computed before End resets the count.
  return End(State(builder), 2 * builder.used, EncodingUTF16);
}

bool InitUTF8(AsciiStringHandle& builder, int initialBytes) {
  builder.encoding = EncodingUTF8;
  return Start(State(builder), initialBytes);
}

void Add(AsciiStringHandle& builder, char byte) { AddBinary(builder, &byte, 1); }

void AddString(AsciiStringHandle& builder, char const* text) {
  if (text == nullptr) return;
  const size_t length = std::strlen(text);
  if (length == 0) return;
  if (length > INT32_MAX) {
    // Longer than any block can hold: the growth fails, as it would for any
    // addition past the bound.
    if (builder.block != nullptr) Drop(State(builder));
    return;
  }
  AddBinary(builder, text, static_cast<int>(length));
}

// `bytes` must not point into the builder's own block, which may move before the copy.
void AddBinary(AsciiStringHandle& builder, void const* bytes, int count) {
  if (count <= 0) return;
  if (Reserve(State(builder), zrv::BinaryAdditionNeed(builder.used, count))) Write(State(builder), bytes, count, 1);
}

REALstringStruct* Finish(AsciiStringHandle& builder) {
  return End(State(builder), builder.used, builder.encoding);
}
