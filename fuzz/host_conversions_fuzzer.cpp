// Holds the stand-in host's own conversions among UTF-8, UTF-16 and ASCII to ICU's:
// each input, read as UTF-8, as ASCII and as UTF-16, is converted to each of those
// with the fast paths off and then on at each kernel level (plain, and AVX2 where the
// CPU has it), and every result must be the same bytes.
// Well-formed input takes the fast paths; anything else must be recognised as
// malformed and left to ICU, or its substitutions would differ.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "hex_text.h"
#include "host.h"

namespace {

using zrv::fuzz::Fail;
using zrv::host::Runtime;
using zrv::host::StringRef;

StringRef Converted(const StringRef& in, uint32_t to, bool fast) {
  Runtime::SetFastConversions(fast);
  const int64_t before = Runtime::LiveReferences();
  StringRef out = zrv::host::Convert(in, to);
  if (Runtime::LiveReferences() != before + (out.is_nil() ? 0 : 1)) {
    Fail("the conversion left the live references wrong (a leak or a double release)");
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const zrv::fuzz::CurrentInput current(data, size);
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  for (const uint32_t from : {EncodingUTF8, EncodingASCII, EncodingUTF16}) {
    const StringRef source = zrv::host::MakeString(in, from);
    for (const uint32_t to : {EncodingUTF8, EncodingUTF16, EncodingASCII}) {
      const std::string icu = zrv::host::DescribeString(Converted(source, to, false));
      for (const Runtime::ConversionLevel level :
           {Runtime::ConversionLevel::kPlain, Runtime::ConversionLevel::kAvx2}) {
        Runtime::CapConversionLevel(level);
        const std::string fast = zrv::host::DescribeString(Converted(source, to, true));
        if (fast != icu) {
          Fail(zrv::host::EncodingName(from) + " to " + zrv::host::EncodingName(to) +
               (level == Runtime::ConversionLevel::kPlain ? " (plain)" : " (AVX2)") + ": fast " +
               fast + ", ICU " + icu);
        }
      }
    }
  }
  Runtime::SetFastConversions(true);
  Runtime::CapConversionLevel(Runtime::ConversionLevel::kAvx2);
  return 0;
}
