// Host objects: the two exception classes a plug-in can instantiate, their string
// properties, and the one pending exception.
//
// An object is reference counted like a string. A plug-in creates one with one
// reference and hands that reference over when it raises the object; the pending
// exception holds it until the host takes it (after a call) or a second raise
// replaces it. A string property holds a reference of its own to its value. Like
// strings, dead objects stay in a short quarantine so a stale pointer is recognised
// as dead rather than reaching a newer object.

#include <array>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host.h"
#include "runtime_internal.h"

// Completes the interface's opaque object type on the host's side.
struct REALobjectStruct {
  uint32_t magic;
  int32_t references;
  std::string class_name;
  std::vector<std::pair<std::string, REALstringStruct*>> string_properties;  // nil at first
};

namespace zrv::host {
namespace {

constexpr uint32_t kLiveMagic = 0x5A52564F;  // "ZRVO"
constexpr uint32_t kDeadMagic = 0x5A525678;  // "ZRVx"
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
  internal::Liveness<REALobjectStruct, kQuarantineSize> objects;
  int64_t references = 0;
  REALobjectStruct* pending = nullptr;  // holds one reference
};

ObjectRegistry& Registry() {
  static ObjectRegistry* registry = new ObjectRegistry;  // see the string registry
  return *registry;
}

void CheckObject(std::string_view entry, const REALobjectStruct* object) {
  const ObjectRegistry& registry = Registry();
  if (registry.objects.IsAlive(object)) return;
  if (registry.objects.IsDead(object)) {
    internal::Fatal(std::string(entry) + " of an object that is no longer alive");
  }
  internal::Fatal(std::string(entry) + " of a pointer that is not a host object");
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
  object->magic = kDeadMagic;
  registry.objects.Died(object);
}

}  // namespace

namespace internal {

REALobjectStruct* NewInstance(const char* class_name) {
  if (class_name == nullptr) return nullptr;
  for (const ClassInfo& info : kClasses) {
    if (!EqualsIgnoringCase(class_name, info.name)) continue;
    auto* object = new (std::nothrow) REALobjectStruct{kLiveMagic, 1, info.name, {}};
    if (object == nullptr) return nullptr;
    object->string_properties.emplace_back(info.string_property, nullptr);
    ObjectRegistry& registry = Registry();
    registry.objects.Born(object);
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
