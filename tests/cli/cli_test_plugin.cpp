// A small plug-in for zrv's tests: one function for each value type zrv reads and
// prints, one with defaults, one that raises, overloads, and a subroutine, so every
// path of the tool can be reached whatever the real plug-in registers so far.
#include <string>

#include "rb_plugin_interface.h"

namespace {

ResolverProc resolver = nullptr;

template <typename Proc>
Proc Entry(const char* name) {
  return reinterpret_cast<Proc>(resolver(name));
}

REALstringStruct* BuildString(const std::string& bytes, uint32_t encoding) {
  REALstringStruct* s = Entry<REALBuildStringProc>("REALBuildString")(
      bytes.data(), static_cast<int32_t>(bytes.size()));
  Entry<REALSetStringEncodingProc>("REALSetStringEncoding")(s, encoding);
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
};

}  // namespace

extern "C" __attribute__((visibility("default"))) void REALPluginMain(ResolverProc r) {
  resolver = r;
  auto register_method = Entry<PluginRegisterMethodProc>("PluginRegisterMethod");
  for (REALmethodDefinition& m : methods) register_method(&m);
}
