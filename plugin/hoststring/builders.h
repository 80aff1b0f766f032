// Growable result builders.
//
// A builder collects a result of unknown length in one memory block and turns it into
// a host string at the end. `UnicodeStringHandle` collects UTF-16 units (the result
// arrives as UTF-8), `AsciiStringHandle` collects bytes tagged with its encoding.
// A builder is a plain record on the caller's stack: one `Init`/`InitUTF8`, any
// number of additions, then one `Finish`, which releases the block on every path.
//
// Growth: when an addition does not fit, the block grows to the needed size plus
// 4096 bytes. A block can never exceed 0x7FFFFFF0 bytes; a growth beyond that, or a
// resize the memory manager refuses, drops everything collected, after which
// additions do nothing and `Finish` gives nil.
#ifndef ZRV_PLUGIN_HOSTSTRING_BUILDERS_H_
#define ZRV_PLUGIN_HOSTSTRING_BUILDERS_H_

#include <cstdint>

#include "frame/memory_blocks.h"
#include "rb_plugin_interface.h"

namespace zrv {

// The bytes a builder's block must hold before an addition is written, given the
// units (or bytes) `used` so far: the addition itself and a few spare bytes.
// One UTF-16 unit.
constexpr int64_t UnitAdditionNeed(int32_t used) { return 2 * int64_t{used} + 10; }
// The reference "&name;" of a name of `nameLength` characters.
constexpr int64_t NameAdditionNeed(int32_t used, int64_t nameLength) {
  return 2 * (int64_t{used} + nameLength) + 8;
}
// `count` bytes.
constexpr int64_t BinaryAdditionNeed(int32_t used, int64_t count) { return int64_t{used} + count + 4; }
// The size a block grows to when it holds less than `needed`: 4096 bytes beyond
// it, or -1 when that would be 0x7FFFFFF1 bytes or more and the builder is dropped.
constexpr int64_t BuilderGrowth(int64_t needed) {
  const int64_t size = needed + 4096;
  return size >= 0x7FFFFFF1 ? -1 : size;
}

}  // namespace zrv

struct UnicodeStringHandle {
  Handle block;      // nil when the builder holds no block
  int32_t used;      // UTF-16 units written
  int32_t capacity;  // block size in bytes
};

struct AsciiStringHandle {
  Handle block;
  int32_t used;       // bytes written
  int32_t capacity;   // block size in bytes
  uint32_t encoding;  // the encoding `Finish` gives the result
};

// Allocates a block of exactly `initialBytes` (0 allowed). False, with no block, for a
// negative size or when memory is short.
bool Init(UnicodeStringHandle& builder, int initialBytes);
// Appends one UTF-16 unit.
void Add(UnicodeStringHandle& builder, unsigned short unit);
// Appends the character reference "&name;" as UTF-16 units; `entityName` is
// NUL-terminated ASCII, not nil.
void Add(UnicodeStringHandle& builder, char const* entityName);
// Appends `count` UTF-16 units read from `units` (machine order, any alignment) in
// one step; a count of 0 or less appends nothing. The block grows as for `Add` of
// one unit, sized for the whole run, so a run never fails where the same units
// added one by one would fit.
void AddUnits(UnicodeStringHandle& builder, void const* units, int count);
// The collected units as a UTF-8 host string (nil when nothing was written or the
// builder was dropped); releases the block.
REALstringStruct* Finish(UnicodeStringHandle& builder);

// As `Init`, with the result encoding set to EncodingUTF8.
bool InitUTF8(AsciiStringHandle& builder, int initialBytes);
void Add(AsciiStringHandle& builder, char byte);
// Appends the bytes of `text` up to its NUL; nil or empty appends nothing.
void AddString(AsciiStringHandle& builder, char const* text);
// Appends `count` bytes; a count of 0 or less appends nothing.
void AddBinary(AsciiStringHandle& builder, void const* bytes, int count);
// The collected bytes as a host string in the builder's encoding (nil when nothing
// was written or the builder was dropped); releases the block.
REALstringStruct* Finish(AsciiStringHandle& builder);

#endif  // ZRV_PLUGIN_HOSTSTRING_BUILDERS_H_
