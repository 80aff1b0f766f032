// Feeds each input through the byte-string utilities, through the host boundary,
// and checks every result against the plain models: the count, the replacement,
// both comparisons, the three ASCII modes and the concatenation. The first byte
// gives the length of a find (or a second string) that follows it, and the rest is
// the text it is used on, so that finds of every length meet texts of every length.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "byte_utilities_reference.h"
#include "fuzz_support.h"

namespace {

using zrv::fuzz::CallBoolean;
using zrv::fuzz::CallInteger;
using zrv::fuzz::CallString;
using zrv::fuzz::ExpectSame;
using zrv::fuzz::Fail;
using zrv::fuzz::Raw;
namespace reference = zrv::reference;

void ExpectEqual(std::string_view what, int64_t got, int64_t want) {
  if (got != want) Fail(std::string(what) + ": got " + std::to_string(got) + ", want " + std::to_string(want));
}

void CheckCount(std::string_view s, std::string_view find) {
  ExpectEqual("CountOccurancesZRV", CallInteger("CountOccurancesZRV", {Raw(s), Raw(find)}),
              reference::CountOccurrences(s, find));
}

void CheckCompare(std::string_view a, std::string_view b) {
  ExpectEqual("StrCompBytesZRV", CallInteger("StrCompBytesZRV", {Raw(a), Raw(b)}), reference::CompareBytes(a, b));
  ExpectEqual("StrCompBytesZRV reversed", CallInteger("StrCompBytesZRV", {Raw(b), Raw(a)}),
              reference::CompareBytes(b, a));
  // One encoding on both sides: the character comparison is the byte comparison.
  ExpectEqual("StrCompCharactersZRV", CallInteger("StrCompCharactersZRV", {Raw(a), Raw(b)}),
              reference::CompareBytes(a, b));
}

void CheckAscii(std::string_view s) {
  for (int32_t mode = 0; mode <= 3; ++mode) {
    ExpectEqual("IsASCIIStringZRV mode " + std::to_string(mode), CallBoolean("IsASCIIStringZRV", {Raw(s), mode}),
                reference::IsAscii(s, mode));
  }
  ExpectEqual("IsASCIIStringZRV", CallBoolean("IsASCIIStringZRV", {Raw(s)}), reference::IsAscii(s, 0));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const zrv::fuzz::CurrentInput current(data, size);
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  try {
    const size_t find_length = in.empty() ? 0 : static_cast<size_t>(static_cast<uint8_t>(in[0]) % 24);
    const std::string_view rest = in.empty() ? in : in.substr(1);
    const std::string_view find = rest.substr(0, find_length);
    const std::string_view text = rest.substr(find.size());
    CheckCount(text, find);
    CheckCount(in, find);
    CheckCompare(text, find);
    CheckCompare(in, text);
    CheckAscii(in);
    CheckAscii(text);
    const int32_t replacement = in.empty() ? 46 : static_cast<uint8_t>(in[0]);
    ExpectSame("ReplaceNonPrintableCharactersZRV",
               CallString("ReplaceNonPrintableCharactersZRV", {Raw(in), replacement}),
               reference::ReplaceNonPrintable(in, replacement));
    ExpectSame("ConcatBinaryStringsZRV", CallString("ConcatBinaryStringsZRV", {Raw(find), Raw(text), Raw(find)}),
               reference::Concat({find, text, find}));
  } catch (const std::exception& e) {
    Fail(std::string("the host refused a call: ") + e.what());
  }
  return 0;
}
