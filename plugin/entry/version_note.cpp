// The plug-in's own version, carried in the library as an ELF note rather than as a
// symbol: REALPluginMain stays the only export, and a host reads the version from
// the loaded image (or the file) without calling anything. The note is the
// standard record: owner "zrvstrings", type 1, and the version text with its NUL
// as the description, each padded to four bytes. The linker gathers it into the
// library's PT_NOTE segment.
#include <cstdint>

#ifndef ZRV_PLUGIN_VERSION
#error "ZRV_PLUGIN_VERSION must be defined (the project's version)"
#endif

namespace {

constexpr uint32_t Padded(uint32_t size) { return (size + 3) & ~uint32_t{3}; }

struct VersionNote {
  uint32_t owner_size;
  uint32_t description_size;
  uint32_t type;
  char owner[Padded(sizeof "zrvstrings")];
  char description[Padded(sizeof ZRV_PLUGIN_VERSION)];
};

[[gnu::used, gnu::section(".note.zrvstrings.version"), gnu::aligned(4)]]
const VersionNote kVersionNote = {
    sizeof "zrvstrings", sizeof ZRV_PLUGIN_VERSION, 1, "zrvstrings", ZRV_PLUGIN_VERSION};

}  // namespace
