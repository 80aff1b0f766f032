// Host objects: the two exception classes a plug-in can instantiate, their string
// properties, and the one pending exception.
//
// An object is reference counted like a string. A plug-in creates one with one
// reference and hands that reference over when it raises the object; the pending
// exception holds it until the host takes it (after a call) or a second raise
// replaces it. A string property holds a reference of its own to its value. Like
// strings, objects live in a record pool, and dead ones stay in its short quarantine
// so a stale pointer is recognised as dead rather than reaching a newer object.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host.h"
#include "large_bytes.h"
#include "runtime_internal.h"

// Completes the interface's opaque object type on the host's side.
struct REALobjectStruct {
  int32_t references;
  std::string class_name;
  std::vector<std::pair<std::string, REALstringStruct*>> string_properties;  // nil at first
};

namespace zrv::host {
namespace {

constexpr size_t kQuarantineSize = 256;

struct ClassInfo {
  const char* name;
  const char* string_property;
};
constexpr std::array<ClassInfo, 2> kClasses = {{
    {"OutOfMemoryException", "Message"},
    {"NilObjectException", "Message"},
}};

struct ObjectRegistry {
  internal::RecordPool<REALobjectStruct, kQuarantineSize> objects;
  int64_t references = 0;
  REALobjectStruct* pending = nullptr;  // holds one reference
};

// Never destroyed, and a plain pointer: see the string registry. Every call of a
// plug-in function asks it for the pending exception.
ObjectRegistry* registry_instance = nullptr;

ObjectRegistry& Registry() {
  if (registry_instance == nullptr) [[unlikely]] registry_instance = new ObjectRegistry;
  return *registry_instance;
}

void CheckObject(std::string_view entry, const REALobjectStruct* object) {
  using State = decltype(ObjectRegistry::objects)::State;
  switch (Registry().objects.StateOf(object)) {
    case State::kAlive:
      return;
    case State::kDead:
      internal::Fatal(std::string(entry) + " of an object that is no longer alive");
    case State::kForeign:
      internal::Fatal(std::string(entry) + " of a pointer that is not a host object");
    case State::kOverwritten:
      internal::Fatal(std::string(entry) + " of an object whose record was overwritten");
  }
}

void ReleaseObject(REALobjectStruct* object) {
  ObjectRegistry& registry = Registry();
  object->references -= 1;
  registry.references -= 1;
  if (object->references > 0) return;
  for (auto& [name, value] : object->string_properties) {
    internal::UnlockString("object release", value);
    value = nullptr;
  }
  registry.objects.Died(object);
}

}  // namespace

namespace internal {

REALobjectStruct* NewInstance(const char* class_name) {
  if (class_name == nullptr) return nullptr;
  for (const ClassInfo& info : kClasses) {
    if (!EqualsIgnoringCase(class_name, info.name)) continue;
    ObjectRegistry& registry = Registry();
    REALobjectStruct* object = registry.objects.Born(
        1, std::string(info.name),
        std::vector<std::pair<std::string, REALstringStruct*>>{{info.string_property, nullptr}});
    if (object == nullptr) {
      NoteAllocationFailure();
      return nullptr;
    }
    registry.references += 1;
    return object;
  }
  return nullptr;
}

bool SetStringProperty(REALobjectStruct* object, const char* property, REALstringStruct* value) {
  if (object == nullptr || property == nullptr) return false;
  CheckObject("REALSetPropValueString", object);
  CheckString("REALSetPropValueString", value);
  for (auto& [name, held] : object->string_properties) {
    if (!EqualsIgnoringCase(name, property)) continue;
    // Lock before unlocking: the new value may be the one already held.
    LockString("REALSetPropValueString", value);
    UnlockString("REALSetPropValueString", held);
    held = value;
    return true;
  }
  return false;
}

void RaiseException(REALobjectStruct* object) {
  // Raising nil raises nothing: there is no object to report.
  if (object == nullptr) return;
  CheckObject("RuntimeRaiseException", object);
  ObjectRegistry& registry = Registry();
  // The raise hands over the plug-in's one reference; raising the pending object
  // again hands over a reference that is no longer the plug-in's to give.
  if (object == registry.pending) {
    internal::Fatal("RuntimeRaiseException of the object already pending: its reference was handed over before");
  }
  if (registry.pending != nullptr) ReleaseObject(registry.pending);
  registry.pending = object;
}

int64_t ObjectReferences() { return Registry().references; }

bool ExceptionPending() { return Registry().pending != nullptr; }

}  // namespace internal

std::optional<RaisedException> Runtime::TakePendingException() {
  ObjectRegistry& registry = Registry();
  REALobjectStruct* object = registry.pending;
  if (object == nullptr) return std::nullopt;
  registry.pending = nullptr;
  RaisedException raised{object->class_name, std::nullopt};
  for (const auto& [name, value] : object->string_properties) {
    if (name == "Message" && value != nullptr) {
      // Reported as UTF-8 text, whatever encoding the plug-in gave the message.
      const std::optional<std::string_view> text =
          internal::ConvertBytes(internal::StoredBytes(value), value->encoding, EncodingUTF8);
      raised.message = std::string(text.value_or(internal::StoredBytes(value)));
    }
  }
  ReleaseObject(object);
  return raised;
}

}  // namespace zrv::host
