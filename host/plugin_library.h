// Opening a plug-in library and finding its entry, with the platform's own loader:
// plugin_library_elf.cpp (dlopen, with the file checked first and an optional private
// copy) or plugin_library_windows.cpp (LoadLibrary). The build chooses the one file.
#ifndef ZRV_HOST_PLUGIN_LIBRARY_H_
#define ZRV_HOST_PLUGIN_LIBRARY_H_

#include <optional>
#include <string>
#include <string_view>

namespace zrv::host::internal {

struct OpenedLibrary {
  void* handle = nullptr;
  std::optional<std::string> version;  // the version the library carries, if any
};

// Loads the library at `path` (a private copy of it when `private_copy` and the
// platform has a use for one); throws HostError saying why it cannot.
OpenedLibrary OpenLibrary(const std::string& path, bool private_copy);

// The address of the library's export `name`, or null.
void* FindEntry(void* handle, const char* name);

void CloseLibrary(void* handle);

// `text` in double quotes, as the loader's messages name paths and declarations.
std::string Quoted(std::string_view text);

}  // namespace zrv::host::internal

#endif  // ZRV_HOST_PLUGIN_LIBRARY_H_
