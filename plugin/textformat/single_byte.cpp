#include "textformat/single_byte.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "frame/host_interface.h"
#include "frame/memory_blocks.h"
#include "hoststring/result_strings.h"
#include "textformat/single_byte_kernels.h"

constexpr unsigned short escapecharsCP1252[256] = {
    0x0000, 0x0001, 0x0002, 0x0003, 0x0004, 0x0005, 0x0006, 0x0007, 0x0008, 0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x000E, 0x000F,  // 0x00..0x0F
    0x0010, 0x0011, 0x0012, 0x0013, 0x0014, 0x0015, 0x0016, 0x0017, 0x0018, 0x0019, 0x001A, 0x001B, 0x001C, 0x001D, 0x001E, 0x001F,  // 0x10..0x1F
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 0x20..0x2F
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 0x30..0x3F
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047, 0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 0x40..0x4F
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  // 0x50..0x5F
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 0x60..0x6F
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077, 0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x007F,  // 0x70..0x7F
    0x20AC, 0x0000, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x0000, 0x017D, 0x0000,  // 0x80..0x8F
    0x0000, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x0000, 0x017E, 0x0178,  // 0x90..0x9F
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7, 0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,  // 0xA0..0xAF
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,  // 0xB0..0xBF
    0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7, 0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,  // 0xC0..0xCF
    0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7, 0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,  // 0xD0..0xDF
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7, 0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,  // 0xE0..0xEF
    0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7, 0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,  // 0xF0..0xFF
};

constexpr unsigned short escapecharsISO8859[256] = {
    0x0000, 0x0001, 0x0002, 0x0003, 0x0004, 0x0005, 0x0006, 0x0007, 0x0008, 0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x000E, 0x000F,  // 0x00..0x0F
    0x0010, 0x0011, 0x0012, 0x0013, 0x0014, 0x0015, 0x0016, 0x0017, 0x0018, 0x0019, 0x001A, 0x001B, 0x001C, 0x001D, 0x001E, 0x001F,  // 0x10..0x1F
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 0x20..0x2F
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 0x30..0x3F
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047, 0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 0x40..0x4F
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  // 0x50..0x5F
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 0x60..0x6F
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077, 0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x007F,  // 0x70..0x7F
    0x0080, 0x0081, 0x0082, 0x0083, 0x0084, 0x0085, 0x0086, 0x0087, 0x0088, 0x0089, 0x008A, 0x008B, 0x008C, 0x008D, 0x008E, 0x008F,  // 0x80..0x8F
    0x0090, 0x0091, 0x0092, 0x0093, 0x0094, 0x0095, 0x0096, 0x0097, 0x0098, 0x0099, 0x009A, 0x009B, 0x009C, 0x009D, 0x009E, 0x009F,  // 0x90..0x9F
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7, 0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,  // 0xA0..0xAF
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,  // 0xB0..0xBF
    0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7, 0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,  // 0xC0..0xCF
    0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7, 0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,  // 0xD0..0xDF
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7, 0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,  // 0xE0..0xEF
    0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7, 0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,  // 0xF0..0xFF
};

namespace {

// The block of the decoder starts this far beyond the input length...
constexpr int32_t kDecoderSlack = 1024;
// ...and a full block grows to this far beyond what is written.
constexpr int32_t kGrowthStep = 1025;
// A block may not be resized to this size or more.
constexpr int64_t kBlockSizeLimit = 0x7FFFFFF1;

// The reverse of a 256-entry table: for each UTF-16 unit, the smallest byte whose
// entry is that unit. Units are grouped by their high byte into pages of 256; only
// high bytes that occur in the table get a page of their own, and every other high
// byte shares page 0, which holds no byte. A lookup is therefore two loads and no
// branch, whatever the unit.
template <size_t Pages>
struct ReverseIndex {
  std::array<uint16_t, 256> page{};  // the page of each high byte; 0 for none
  // byte + 1 of the smallest byte for the unit; 0 when no byte stands for it
  std::array<std::array<uint16_t, 256>, Pages + 1> entry{};
};

constexpr size_t CountPages(const unsigned short* table) {
  bool seen[256] = {};
  size_t pages = 0;
  for (size_t b = 0; b < 256; ++b) {
    const size_t high = table[b] >> 8;
    if (!seen[high]) {
      seen[high] = true;
      ++pages;
    }
  }
  return pages;
}

// Fills a zeroed index. Bytes are entered from the highest down, so that the
// smallest byte of a unit that several bytes stand for is the one that stays.
template <size_t Pages>
constexpr void FillIndex(const unsigned short* table, ReverseIndex<Pages>& index) {
  uint16_t next_page = 1;
  for (size_t b = 0; b < 256; ++b) {
    uint16_t& page = index.page[table[b] >> 8];
    if (page == 0) page = next_page++;
  }
  for (size_t b = 256; b-- > 0;) {
    const unsigned short unit = table[b];
    index.entry[index.page[unit >> 8]][unit & 0xFF] = static_cast<uint16_t>(b + 1);
  }
}

template <size_t Pages>
constexpr ReverseIndex<Pages> MakeIndex(const unsigned short* table) {
  ReverseIndex<Pages> index{};
  FillIndex(table, index);
  return index;
}

constexpr auto kCP1252Index = MakeIndex<CountPages(escapecharsCP1252)>(escapecharsCP1252);
constexpr auto kISO8859Index = MakeIndex<CountPages(escapecharsISO8859)>(escapecharsISO8859);
static_assert(kCP1252Index.entry[kCP1252Index.page[0x20]][0xAC] == 0x80 + 1, "euro sign");
static_assert(kCP1252Index.entry[kCP1252Index.page[0x00]][0x00] == 0x00 + 1,
              "U+0000 takes the smallest of the bytes that hold 0");
static_assert(kCP1252Index.entry[kCP1252Index.page[0x00]][0x81] == 0, "U+0081 has no byte");
static_assert(kCP1252Index.entry[kCP1252Index.page[0x01]][0x00] == 0, "U+0100 has no byte");
static_assert(kISO8859Index.entry[kISO8859Index.page[0x00]][0x81] == 0x81 + 1);

// An index for a table that is neither of the module's own; never needed by the
// four host-visible functions, kept so that `EncodingTo` keeps its contract for any
// table. The largest possible index lives on the heap.
using AnyIndex = ReverseIndex<256>;

using IndexView = zrv::SingleByteIndex;

template <size_t Pages>
IndexView ViewOf(const ReverseIndex<Pages>& index) {
  return {index.page.data(), index.entry.data()};
}

// How many bytes, from 0 up, stand for the unit of their own value, rounded down
// to 128 or 256 (0 when fewer than 128 do). Units and bytes below it need no
// table, which lets runs of them be copied as they are.
uint32_t IdentityLimit(const unsigned short* table) {
  uint32_t b = 0;
  while (b < 256 && table[b] == b) ++b;
  if (b == 256) return 256;
  return b >= 128 ? 128 : 0;
}

// The decoder's output block. It stays pinned while it is written and is unpinned
// only to be resized; the handle releases it on every path.
class OutputBlock {
 public:
  // `reserve`: the most the block can grow to, set aside at once so that no growth
  // moves it.
  OutputBlock(int32_t size, int32_t reserve)
      : block_(NewHandleReserving(size, reserve)), capacity_(GetHandleSize(block_.get())) {
    HLock(block_.get());
  }
  ~OutputBlock() { HUnlock(block_.get()); }
  OutputBlock(const OutputBlock&) = delete;
  OutputBlock& operator=(const OutputBlock&) = delete;

  bool ok() const { return block_.get() != nullptr; }
  int32_t written() const { return written_; }
  int32_t room() const { return capacity_ - written_; }
  unsigned char* end() const { return reinterpret_cast<unsigned char*>(*block_.get()) + written_; }
  const char* data() const { return *block_.get(); }
  // Hands the block over, unpinned; the output has none from then on.
  Handle Take() {
    HUnlock(block_.get());
    return block_.release();
  }
  void Advance(int32_t count) { written_ += count; }

  // Makes room for a write of `count` bytes. A block that is too small grows to
  // the bytes written plus kGrowthStep, whatever `count` is, and takes the size the
  // memory manager then reports as its capacity. False, with the block released,
  // when that size is out of range or still too small.
  bool Reserve(int32_t count) {
    if (block_.get() == nullptr) return false;
    const int64_t needed = int64_t{written_} + count;
    if (needed <= capacity_) return true;
    const int64_t size = int64_t{written_} + kGrowthStep;
    if (size >= kBlockSizeLimit) return Fail();
    HUnlock(block_.get());
    SetHandleSize(block_.get(), static_cast<int32_t>(size));
    const int32_t reported = GetHandleSize(block_.get());
    HLock(block_.get());
    if (reported < needed) return Fail();
    capacity_ = reported;
    return true;
  }

 private:
  bool Fail() {
    HUnlock(block_.get());
    block_.reset();
    capacity_ = 0;
    return false;
  }

  ScopedHandle block_;
  int32_t capacity_;
  int32_t written_ = 0;
};

// The encoder behind `EncodingTo`, with the table's index already chosen.
REALstringStruct* Encode(REALstringStruct* s, IndexView index, uint32_t identity) {
  ScopedHostString utf16(REALConvertString(s, EncodingUTF16));
  const StoredBytes in = ReadStoredBytes(utf16.get());
  if (in.length < 2) return nullptr;
  // A block of the input's byte length, twice the longest possible output (one
  // byte per two-byte unit), so it never has to grow.
  ScopedHandle block(NewHandle(in.length));
  if (block.get() == nullptr) return nullptr;
  HLock(block.get());
  // An odd last byte is no unit and is ignored.
  const size_t units = static_cast<size_t>(in.length) / 2;
  auto* out = reinterpret_cast<unsigned char*>(*block.get());
  const size_t written = zrv::ChosenSingleByteKernels().encodeUnits(in.data, units, index, identity, out);
  // The converted copy is dropped before the result is built.
  utf16.reset();
  REALstringStruct* result =
      REALBuildUnicodeString(*block.get(), static_cast<int32_t>(written), EncodingNone);
  HUnlock(block.get());
  return result;
}

}  // namespace

REALstringStruct* EncodingTo(REALstringStruct* s, const unsigned short* table) {
  if (s == nullptr || table == nullptr) return nullptr;
  const uint32_t identity = IdentityLimit(table);
  if (table == escapecharsCP1252) return Encode(s, ViewOf(kCP1252Index), identity);
  if (table == escapecharsISO8859) return Encode(s, ViewOf(kISO8859Index), identity);
  ZeroedBuffer<AnyIndex> own_index(1);
  if (!own_index) return nullptr;
  FillIndex(table, *own_index.get());
  return Encode(s, ViewOf(*own_index.get()), identity);
}

REALstringStruct* DecodingTo(REALstringStruct* s, const unsigned short* table) {
  if (s == nullptr || table == nullptr) return nullptr;
  const StoredBytes in = ReadStoredBytes(s);
  if (in.length <= 0) return nullptr;
  if (int64_t{in.length} + kDecoderSlack > INT32_MAX) return nullptr;
  // The output is exactly two bytes per byte, and the last growth happens with
  // less than that written: the block never exceeds 2·n + kGrowthStep.
  const int64_t largest = 2 * int64_t{in.length} + kGrowthStep;
  OutputBlock out(in.length + kDecoderSlack, static_cast<int32_t>(largest < INT32_MAX ? largest : INT32_MAX));
  if (!out.ok()) return nullptr;

  const uint32_t identity = IdentityLimit(table);
  const zrv::SingleByteDecodePlan plan = zrv::DecodePlanFor(table, identity);
  const zrv::SingleByteKernels& kernels = zrv::ChosenSingleByteKernels();
  // Every byte is one two-byte write. Bytes are decoded in runs that fill what the
  // block holds, and the block grows between runs: the same sizes, in the same
  // order, as growing it before the write that does not fit.
  int32_t done = 0;
  while (done < in.length) {
    if (!out.Reserve(2)) return nullptr;
    const int32_t fit = out.room() / 2;
    const int32_t count = fit < in.length - done ? fit : in.length - done;
    kernels.decodeBytes(in.data + done, static_cast<size_t>(count), table, identity, plan, out.end());
    out.Advance(2 * count);
    done += count;
  }
  const int32_t written = out.written();
  return BuildResultFromBlock(out.Take(), written, EncodingUTF16);
}

REALstringStruct* EncodingToCP1252(REALstringStruct* s) { return EncodingTo(s, escapecharsCP1252); }
REALstringStruct* DecodingToCP1252(REALstringStruct* s) { return DecodingTo(s, escapecharsCP1252); }
REALstringStruct* EncodingToISO8859(REALstringStruct* s) { return EncodingTo(s, escapecharsISO8859); }
REALstringStruct* DecodingToISO8859(REALstringStruct* s) { return DecodingTo(s, escapecharsISO8859); }
