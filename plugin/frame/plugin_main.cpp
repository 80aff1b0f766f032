#include "frame/plugin_main.h"

#include <cstdlib>
#include <ctime>
#include <iterator>

#include "frame/host_interface.h"
#include "hoststring/result_strings.h"
#include "transfer/hex.h"
#include "transfer/quoted_printable.h"
#include "transfer/url.h"

ResolverProc gResolver = nullptr;
double rbversion_rbversion = 0.0;

namespace {

// The plug-in interface version this plug-in speaks.
constexpr int32_t kPluginInterfaceVersion = 9;
// Every row is a global function the host may call from any program.
constexpr uint32_t kGlobalFunctionFlags = 4;

template <typename Function>
void (*Entry(Function* function))() {
  return reinterpret_cast<void (*)()>(function);
}

}  // namespace

// The host-visible functions, in registration order. Each declaration is the exact
// text host programs see; its spacing is part of it. The comment gives the row's
// place in the complete table, which rows of functions still to come fill in.
static REALmethodDefinition globalMethods[] = {
    /* 16 */ {Entry(RBUnicodeString), nullptr, "UnicodeStringZRV(s as string) as string", kGlobalFunctionFlags},
    /* 17 */ {Entry(RBNativeString), nullptr, "NativeStringZRV(s as string) as string", kGlobalFunctionFlags},
    /* 21 */ {Entry(EncodingToURL1), nullptr, "EncodingToURLZRV(s as string) as string", kGlobalFunctionFlags},
    /* 22 */ {Entry(EncodingToURL2), nullptr, "EncodingToURLZRV(s as string, options as integer) as string", kGlobalFunctionFlags},
    /* 23 */ {Entry(DecodingToURL1), nullptr, "DecodingFromURLZRV(s as string) as string", kGlobalFunctionFlags},
    /* 24 */ {Entry(DecodingToURL2), nullptr, "DecodingFromURLZRV(s as string, options as integer) as string", kGlobalFunctionFlags},
    /* 25 */ {Entry(EncodingToQuotedPrintable1), nullptr, "EncodingToQuotedPrintableZRV(s as string) as string", kGlobalFunctionFlags},
    /* 26 */ {Entry(EncodingToQuotedPrintable2), nullptr, "EncodingToQuotedPrintableZRV(s as string, LineLen as integer) as string", kGlobalFunctionFlags},
    /* 27 */ {Entry(DecodingToQuotedPrintable), nullptr, "DecodingFromQuotedPrintableZRV(s as string) as string", kGlobalFunctionFlags},
    /* 28 */ {Entry(Hexstring), nullptr, "HexstringZRV(input as string, hexlen as integer, linelen as integer, linestart as string, lineend as string, spacer as string,filler as string) as string", kGlobalFunctionFlags},
    /* 33 */ {Entry(EncodingToHex), nullptr, "EncodingToHexZRV(s as string) as string", kGlobalFunctionFlags},
    /* 34 */ {Entry(DecodingToHex), nullptr, "DecodingFromHexZRV(s as string) as string", kGlobalFunctionFlags},
};

void PluginEntry() {
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  for (REALmethodDefinition& row : globalMethods) REALRegisterMethod(&row);
}

extern "C" void REALPluginMain(ResolverProc resolver) {
  gResolver = resolver;
  ForgetHostEntries();
  rbversion_rbversion = 0.0;
  if (resolver == nullptr) return;
  if (auto announce = reinterpret_cast<RegisterPluginVersionProc>(resolver("RegisterPluginVersion"))) {
    announce(kPluginInterfaceVersion);
  }
  if (auto version = reinterpret_cast<REALGetRBVersionProc>(resolver("REALGetRBVersion"))) {
    rbversion_rbversion = version();
  }
  PluginEntry();
}
