// A small plug-in for the host's own tests: functions of every value type, an
// overloaded name, defaults of every type, raises, and a few deliberate faults
// (a leak, an over-release, a stale result), so the loader and the calls are tested
// apart from the real plug-in. Its entry behaves like a real one: it announces
// version 9, reads the host's version and registers its rows in order.

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "rb_plugin_interface.h"

namespace {

ResolverProc gResolver = nullptr;
// The host's version as read at load; -1 while the host has no version entry.
double gHostVersion = -1.0;

template <typename Proc>
Proc Entry(const char* name) {
  return reinterpret_cast<Proc>(gResolver(name));
}

REALstringStruct* Build(const char* bytes, size_t length, uint32_t encoding) {
  REALstringStruct* s =
      Entry<REALBuildStringProc>("REALBuildString")(bytes, static_cast<int32_t>(length));
  Entry<REALSetStringEncodingProc>("REALSetStringEncoding")(s, encoding);
  return s;
}

REALstringStruct* BuildText(const char* text) {
  return Build(text, std::strlen(text), EncodingUTF8);
}

// "nil", or the bytes as they are.
void Append(char* out, size_t size, REALstringStruct* s) {
  const size_t used = std::strlen(out);
  if (s == nullptr) {
    std::snprintf(out + used, size - used, "nil");
  } else {
    std::snprintf(out + used, size - used, "%.*s", static_cast<int>(s->length), s->buffer + 1);
  }
}

int32_t Add(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<int64_t>(a) + b); }
double Half(double d) { return d / 2; }
bool Not(bool b) { return !b; }

// Every argument as it arrived, so that each type in each position shows in one result.
REALstringStruct* Mix(REALstringStruct* s, int32_t i, double d, bool b, int32_t j, double e) {
  char out[512] = "s=";
  Append(out, sizeof out, s);
  const size_t used = std::strlen(out);
  std::snprintf(out + used, sizeof out - used, " i=%" PRId32 " d=%.17g b=%d j=%" PRId32 " e=%.17g",
                i, d, b ? 1 : 0, j, e);
  return BuildText(out);
}

int32_t Pick1(REALstringStruct*) { return 1; }
int32_t Pick2(REALstringStruct*, int32_t) { return 2; }
int32_t Pick4(REALstringStruct*, int32_t, int32_t c, bool d) { return 400 + c * 10 + (d ? 1 : 0); }

// s, repeated n times with sep between, upper-cased on request, then the scale.
REALstringStruct* Repeat(REALstringStruct* s, int32_t n, REALstringStruct* sep, bool upper,
                         double scale) {
  char out[512] = "";
  for (int32_t k = 0; k < n && k < 8; ++k) {
    if (k > 0) Append(out, sizeof out, sep);
    Append(out, sizeof out, s);
  }
  if (upper) {
    for (char* c = out; *c != 0; ++c) {
      if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 32);
    }
  }
  const size_t used = std::strlen(out);
  std::snprintf(out + used, sizeof out - used, " %g", scale);
  return BuildText(out);
}

// Raises as the real plug-in does: the named class, else NilObjectException, with
// the message (nil when the message is nil).
void Raise(REALstringStruct* class_name, REALstringStruct* message) {
  char name[128] = "";
  if (class_name != nullptr) Append(name, sizeof name, class_name);
  REALobjectStruct* object = Entry<PluginNewInstanceProc>("PluginNewInstance")(name);
  if (object == nullptr) object = Entry<PluginNewInstanceProc>("PluginNewInstance")("NilObjectException");
  if (object == nullptr) return;
  Entry<REALSetPropValueStringProc>("REALSetPropValueString")(object, "Message", message);
  Entry<RuntimeRaiseExceptionProc>("RuntimeRaiseException")(object);
}

// Two raises in one call: the second replaces the first.
int32_t RaiseTwice() {
  REALstringStruct* first = BuildText("first");
  REALstringStruct* second = BuildText("second");
  Raise(nullptr, first);
  REALstringStruct* oom = BuildText("OutOfMemoryException");
  Raise(oom, second);
  Entry<REALUnlockStringProc>("REALUnlockString")(first);
  Entry<REALUnlockStringProc>("REALUnlockString")(second);
  Entry<REALUnlockStringProc>("REALUnlockString")(oom);
  return 7;
}

double HostVersion() { return gHostVersion; }

// Faults the host must notice.
int32_t Leak(REALstringStruct* s) {
  Entry<REALLockStringProc>("REALLockString")(s);
  return 0;
}
int32_t OverRelease(REALstringStruct* s) {
  Entry<REALUnlockStringProc>("REALUnlockString")(s);
  Entry<REALUnlockStringProc>("REALUnlockString")(s);
  return 0;
}
REALstringStruct* StaleResult() {
  REALstringStruct* s = BuildText("gone");
  Entry<REALUnlockStringProc>("REALUnlockString")(s);
  return s;
}

REALmethodDefinition gLateRow = {reinterpret_cast<void (*)(void)>(Half), nullptr,
                                 "LateZRT(d as double) as double", 4};
// Registers a row during a call, when the host no longer takes registrations.
bool RegisterLate() {
  auto register_method = Entry<PluginRegisterMethodProc>("PluginRegisterMethod");
  if (register_method == nullptr) return false;
  register_method(&gLateRow);
  return true;
}

template <typename F>
void (*Fn(F* f))(void) {
  return reinterpret_cast<void (*)(void)>(f);
}

REALmethodDefinition gMethods[] = {
    {Fn(Add), nullptr, "AddZRT(a as integer, b as integer) as integer", 4},
    {Fn(Half), nullptr, "HalfZRT(d as double) as double", 4},
    {Fn(Not), nullptr, "NotZRT(b as boolean) as boolean", 4},
    {Fn(Mix), nullptr,
     "MixZRT(s as string, i as integer, d as double, b as boolean, j as integer, e as double) "
     "as string",
     4},
    {Fn(Pick1), nullptr, "PickZRT(a as string) as integer", 4},
    {Fn(Pick2), nullptr, "PickZRT(a as string, b as integer) as integer", 4},
    {Fn(Pick4), nullptr,
     "PickZRT(a as string, b as integer, c as integer = 7, d as boolean = true) as integer", 4},
    {Fn(Repeat), nullptr,
     "RepeatZRT(s as string, n as integer=3, sep as string=\"-\", upper as boolean=false, "
     "scale as double=0.5) as string",
     4},
    {Fn(Raise), nullptr, "RaiseZRT(className as string, message as string)", 4},
    {Fn(RaiseTwice), nullptr, "RaiseTwiceZRT() as integer", 4},
    {Fn(HostVersion), nullptr, "HostVersionZRT() as double", 4},
    {Fn(Leak), nullptr, "LeakZRT(s as string) as integer", 4},
    {Fn(OverRelease), nullptr, "OverReleaseZRT(s as string) as integer", 4},
    {Fn(StaleResult), nullptr, "StaleResultZRT() as string", 4},
    {Fn(RegisterLate), nullptr, "RegisterLateZRT() as boolean", 4},
};

}  // namespace

extern "C" __attribute__((visibility("default"))) void REALPluginMain(ResolverProc resolver) {
  gResolver = resolver;
  if (auto announce = Entry<RegisterPluginVersionProc>("RegisterPluginVersion")) announce(9);
  if (auto version = Entry<REALGetRBVersionProc>("REALGetRBVersion")) gHostVersion = version();
  auto register_method = Entry<PluginRegisterMethodProc>("PluginRegisterMethod");
  if (register_method == nullptr) return;
  for (REALmethodDefinition& row : gMethods) register_method(&row);
}
