// Drives every byte-string function of the plug-in (the bitwise operations, the
// count, both comparisons, the ASCII tests, the replacement of non-printable bytes,
// random bytes and every form of the concatenation) through the host boundary with
// a sequence of calls cut from the input, and holds every result to the plain
// models and to the encoding and length it must have. These functions read stored bytes
// whatever a string's encoding says, apart from the character comparison of two
// strings in different encodings, which compares their UTF-8 forms; the strings are
// cut with every encoding tag so that both sides of that rule are driven.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bitwise_reference.h"
#include "byte_utilities_reference.h"
#include "fuzz_support.h"

namespace {

using zrv::fuzz::Arg;
using zrv::fuzz::CallBoolean;
using zrv::fuzz::CallInteger;
using zrv::fuzz::CallString;
using zrv::fuzz::Cutter;
using zrv::fuzz::ExpectEqual;
using zrv::fuzz::ExpectSame;
using zrv::fuzz::Fail;
namespace reference = zrv::reference;

constexpr size_t kMaxString = 24 * 1024;
// Random strings longer than this are valid but only take time; they are skipped.
constexpr int32_t kLongestRandomChecked = 1 << 16;

void Bitwise(Cutter& c, std::string_view name, reference::BitwiseOp op) {
  const Arg a = c.String(), b = c.String();
  const std::string want = a.nil || b.nil ? std::string() : reference::Bitwise(op, a.bytes, b.bytes);
  ExpectSame(name, CallString(name, {a.value(), b.value()}, EncodingNone), want);
}

void Count(Cutter& c) {
  const Arg s = c.String(), find = c.String();
  ExpectEqual("CountOccurancesZRV", CallInteger("CountOccurancesZRV", {s.value(), find.value()}),
              reference::CountOccurrences(s.bytes, find.bytes));
}

void CompareBytes(Cutter& c) {
  const Arg a = c.String(), b = c.String();
  ExpectEqual("StrCompBytesZRV", CallInteger("StrCompBytesZRV", {a.value(), b.value()}),
              reference::CompareBytes(a.bytes, b.bytes));
}

void CompareCharacters(Cutter& c) {
  const Arg a = c.String();
  // Half the time the same encoding on both sides, where the stored bytes decide.
  Arg b = c.String();
  if ((c.Byte() & 1) != 0 && !a.nil && !b.nil) b.encoding = a.encoding;
  // The host reports 0 (Mac OS Roman) for the encoding of nil.
  const uint32_t ea = a.nil ? 0 : a.encoding, eb = b.nil ? 0 : b.encoding;
  const int32_t want = ea == eb ? reference::CompareBytes(a.bytes, b.bytes)
                                : reference::CompareBytes(zrv::fuzz::ViewForm(a, EncodingUTF8),
                                                          zrv::fuzz::ViewForm(b, EncodingUTF8));
  ExpectEqual("StrCompCharactersZRV", CallInteger("StrCompCharactersZRV", {a.value(), b.value()}), want);
}

void Ascii(Cutter& c, bool with_mode) {
  const Arg s = c.String();
  const int32_t mode = with_mode ? c.Integer() : 0;
  const bool got = with_mode ? CallBoolean("IsASCIIStringZRV", {s.value(), mode})
                             : CallBoolean("IsASCIIStringZRV", {s.value()});
  ExpectEqual("IsASCIIStringZRV", got, reference::IsAscii(s.bytes, mode));
}

void ReplaceNonPrintable(Cutter& c, bool with_value) {
  const Arg s = c.String();
  const int32_t value = with_value ? c.Integer() : 46;
  const std::optional<std::string> got =
      with_value ? CallString("ReplaceNonPrintableCharactersZRV", {s.value(), value}, EncodingASCII)
                 : CallString("ReplaceNonPrintableCharactersZRV", {s.value()}, EncodingASCII);
  ExpectSame("ReplaceNonPrintableCharactersZRV", got, reference::ReplaceNonPrintable(s.bytes, value));
}

// The plug-in draws from the process's standard generator, so seeding it before the
// call makes the bytes it must give known: one value of rand() per byte.
void Random(Cutter& c) {
  const int32_t length = c.Integer();
  const bool ascii = (c.Byte() & 1) != 0;
  const auto seed = static_cast<unsigned>(c.Integer());
  if (length > kLongestRandomChecked) return;
  std::srand(seed);
  const std::optional<std::string> got =
      CallString("RandomBytesStringZRV", {length, ascii}, ascii ? EncodingASCII : EncodingNone);
  std::srand(seed);
  std::string want;
  for (int32_t i = 0; i < length; ++i) {
    const int r = std::rand();
    want += static_cast<char>(ascii ? 32 + r % 96 : r & 0xFF);
  }
  ExpectSame("RandomBytesStringZRV", got, want);
}

void Concat(Cutter& c, size_t count) {
  std::vector<Arg> parts;
  std::vector<zrv::host::Value> args;
  std::string want;
  for (size_t i = 0; i < count; ++i) {
    parts.push_back(c.String());
    args.push_back(parts.back().value());
    want += parts.back().bytes;
  }
  ExpectSame("ConcatBinaryStringsZRV", CallString("ConcatBinaryStringsZRV", args, EncodingNone), want);
}

void RunOne(Cutter& c) {
  using reference::BitwiseOp;
  switch (zrv::fuzz::NextCall(c, 18)) {
    case 0: Bitwise(c, "StringANDZRV", BitwiseOp::kAnd); break;
    case 1: Bitwise(c, "StringORZRV", BitwiseOp::kOr); break;
    case 2: Bitwise(c, "StringXORZRV", BitwiseOp::kXor); break;
    case 3: Bitwise(c, "StringXOR2ZRV", BitwiseOp::kXor2); break;
    case 4: Count(c); break;
    case 5: CompareBytes(c); break;
    case 6: CompareCharacters(c); break;
    case 7: Ascii(c, false); break;
    case 8: Ascii(c, true); break;
    case 9: ReplaceNonPrintable(c, false); break;
    case 10: ReplaceNonPrintable(c, true); break;
    case 11: Random(c); break;
    case 12: Concat(c, 2); break;
    case 13: Concat(c, 3); break;
    case 14: Concat(c, 4); break;
    case 15: Concat(c, 5); break;
    case 16: Concat(c, 6); break;
    default: Count(c); break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zrv::fuzz::RunCalls(data, size, kMaxString, RunOne);
  return 0;
}
