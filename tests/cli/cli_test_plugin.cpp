// A small plug-in for zrv's tests: one function for each value type zrv reads and
// prints, one with defaults, one that raises, overloads, and a subroutine, so every
// path of the tool can be reached whatever the real plug-in registers so far, and a
// few faults that zrv must report.
#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>

#include "rb_plugin_interface.h"

namespace {

ResolverProc resolver = nullptr;

template <typename Proc>
Proc Entry(const char* name) {
  return reinterpret_cast<Proc>(resolver(name));
}

REALstringStruct* BuildString(std::string_view bytes, uint32_t encoding) {
  REALstringStruct* s = Entry<REALBuildStringProc>("REALBuildString")(
      bytes.data(), static_cast<int32_t>(bytes.size()));
  if (s != nullptr) Entry<REALSetStringEncodingProc>("REALSetStringEncoding")(s, encoding);
  return s;
}

// The argument itself, with a reference of its own: the string arrives at zrv's
// output exactly as zrv made it (bytes, tag, empty or nil).
REALstringStruct* Echo(REALstringStruct* s) {
  if (s != nullptr) Entry<REALLockStringProc>("REALLockString")(s);
  return s;
}

// A copy of s's bytes tagged `encoding` (any id, known or not); nil for nil.
REALstringStruct* Retag(REALstringStruct* s, int32_t encoding) {
  if (s == nullptr) return nullptr;
  return BuildString(std::string(s->buffer + 1, static_cast<size_t>(s->length)),
                     static_cast<uint32_t>(encoding));
}

int32_t EchoInteger(int32_t n) { return n; }
double EchoDouble(double d) { return d; }
bool EchoBoolean(bool b) { return b; }

// Its arguments as UTF-8 text, "n m flag", so a test sees the defaults the host
// filled in.
REALstringStruct* Defaults(int32_t n, int32_t m, bool flag) {
  return BuildString(std::to_string(n) + " " + std::to_string(m) + " " + (flag ? "true" : "false"),
                     EncodingUTF8);
}

// Raises an exception of class `class_name` (a NilObjectException when the host has
// no such class) with `message` as its Message, which may be nil, and still returns 7.
int32_t Raise(REALstringStruct* class_name, REALstringStruct* message) {
  const std::string name =
      class_name == nullptr
          ? ""
          : std::string(class_name->buffer + 1, static_cast<size_t>(class_name->length));
  auto new_instance = Entry<PluginNewInstanceProc>("PluginNewInstance");
  REALobjectStruct* object = new_instance(name.c_str());
  if (object == nullptr) object = new_instance("NilObjectException");
  if (object == nullptr) return 7;
  Entry<REALSetPropValueStringProc>("REALSetPropValueString")(object, "Message", message);
  Entry<RuntimeRaiseExceptionProc>("RuntimeRaiseException")(object);
  return 7;
}

// Overloads of one name, taking 1, 2 or 4 arguments; each returns its count.
int32_t Pick1(REALstringStruct*) { return 1; }
int32_t Pick2(REALstringStruct*, int32_t) { return 2; }
int32_t Pick4(REALstringStruct*, int32_t, double, bool) { return 4; }

// A subroutine: no value.
void Touch(REALstringStruct*) {}

// Counts its calls: 1, 2, 3... in one loaded copy of the plug-in.
int32_t Count() {
  static int32_t calls = 0;
  return ++calls;
}

// Faults zrv must report rather than pass over: a reference taken and kept, one
// released that was only lent, and a release of a string already gone.
int32_t Leak(REALstringStruct* s) {
  Entry<REALLockStringProc>("REALLockString")(s);
  return 1;
}
int32_t OverRelease(REALstringStruct* s) {
  Entry<REALUnlockStringProc>("REALUnlockString")(s);
  return 1;
}
int32_t DoubleRelease(REALstringStruct* s) {
  Entry<REALUnlockStringProc>("REALUnlockString")(s);
  Entry<REALUnlockStringProc>("REALUnlockString")(s);
  return 1;
}

// A host string of n bytes, which the host copies from a block of the plug-in's: nil
// when the host cannot get the memory (the block, taken first, costs address space
// only, as its pages are never touched before the host reads them).
REALstringStruct* HostString(int32_t n) {
  if (n < 0) return nullptr;
  void* block = std::calloc(static_cast<size_t>(n) + 1, 1);
  if (block == nullptr) return nullptr;
  REALstringStruct* s = BuildString(std::string_view(static_cast<const char*>(block), static_cast<size_t>(n)), EncodingNone);
  std::free(block);
  return s;
}

// Nil, as a function gives when its own memory cannot be had (`fail`: the C
// library's allocators then leave errno at ENOMEM), or as a genuine answer.
REALstringStruct* NoMemory(bool fail) {
  if (fail) errno = ENOMEM;
  return nullptr;
}

// An answer that looks sound, given while memory ran out: a function whose view of
// an argument could not be had answers for the empty text it then reads.
int32_t ShortOfMemory(int32_t n) {
  errno = ENOMEM;
  return n;
}

template <typename F>
void (*Fn(F* f))(void) {
  return reinterpret_cast<void (*)(void)>(f);
}

REALmethodDefinition methods[] = {
    {Fn(Echo), nullptr, "CliEchoZRV(s as string) as string", 4},
    {Fn(Retag), nullptr, "CliRetagZRV(s as string, encoding as integer) as string", 4},
    {Fn(EchoInteger), nullptr, "CliIntegerZRV(n as integer) as integer", 4},
    {Fn(EchoDouble), nullptr, "CliDoubleZRV(d as double) as double", 4},
    {Fn(EchoBoolean), nullptr, "CliBooleanZRV(b as boolean) as boolean", 4},
    {Fn(Defaults), nullptr,
     "CliDefaultsZRV(n as integer, m as integer=46, flag as boolean=false) as string", 4},
    {Fn(Raise), nullptr, "CliRaiseZRV(className as string, message as string) as integer", 4},
    {Fn(Pick1), nullptr, "CliPickZRV(a as string) as integer", 4},
    {Fn(Pick2), nullptr, "CliPickZRV(a as string, b as integer) as integer", 4},
    {Fn(Pick4), nullptr,
     "CliPickZRV(a as string, b as integer, c as double, d as boolean) as integer", 4},
    {Fn(Touch), nullptr, "CliTouchZRV(s as string)", 4},
    {Fn(Count), nullptr, "CliCountZRV() as integer", 4},
    {Fn(Leak), nullptr, "CliLeakZRV(s as string) as integer", 4},
    {Fn(OverRelease), nullptr, "CliOverReleaseZRV(s as string) as integer", 4},
    {Fn(DoubleRelease), nullptr, "CliDoubleReleaseZRV(s as string) as integer", 4},
    {Fn(HostString), nullptr, "CliHostStringZRV(n as integer) as string", 4},
    {Fn(NoMemory), nullptr, "CliNoMemoryZRV(fail as boolean) as string", 4},
    {Fn(ShortOfMemory), nullptr, "CliShortOfMemoryZRV(n as integer) as integer", 4},
};

}  // namespace

extern "C" __attribute__((visibility("default"))) void REALPluginMain(ResolverProc r) {
  resolver = r;
#ifdef ZRV_CLI_LEAK_AT_LOAD
  // Built as a second library: a start that takes a string and never lets it go.
  static REALstringStruct* kept = BuildString("kept", EncodingUTF8);
  static_cast<void>(kept);
#endif
  auto register_method = Entry<PluginRegisterMethodProc>("PluginRegisterMethod");
  for (REALmethodDefinition& m : methods) register_method(&m);
}
