// Loading a plug-in library with Windows' loader. Windows keeps a loaded DLL's file
// open and refuses to replace it, so the file itself is loaded: the private copy a
// host makes elsewhere has nothing to guard against here.

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "host.h"
#include "plugin_library.h"

namespace zrv::host::internal {

namespace {

// The text of Windows' message for `error`, without its line end.
std::string ErrorText(DWORD error) {
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = length > 0 && text != nullptr ? std::string(text, length)
                                                     : "error " + std::to_string(error);
  if (text != nullptr) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
    message.pop_back();
  }
  return message;
}

// The version a loaded library carries: the plug-in's note record (owner
// "zrvstrings", type 1, the version text as its description) at the start of a
// section of the loaded image; nullopt when no section begins with one.
std::optional<std::string> LoadedVersionNote(HMODULE module) {
  const auto* base = reinterpret_cast<const unsigned char*>(module);
  IMAGE_DOS_HEADER dos;
  std::memcpy(&dos, base, sizeof dos);
  if (dos.e_magic != IMAGE_DOS_SIGNATURE) return std::nullopt;
  IMAGE_NT_HEADERS nt;
  std::memcpy(&nt, base + dos.e_lfanew, sizeof nt);
  if (nt.Signature != IMAGE_NT_SIGNATURE) return std::nullopt;
  const auto* sections = reinterpret_cast<const IMAGE_SECTION_HEADER*>(
      base + dos.e_lfanew + offsetof(IMAGE_NT_HEADERS, OptionalHeader) + nt.FileHeader.SizeOfOptionalHeader);
  static constexpr char kOwner[] = "zrvstrings";
  constexpr uint32_t kType = 1;
  constexpr uint32_t kOwnerPadded = (sizeof kOwner + 3) & ~uint32_t{3};
  for (WORD i = 0; i < nt.FileHeader.NumberOfSections; ++i) {
    IMAGE_SECTION_HEADER section;
    std::memcpy(&section, sections + i, sizeof section);
    const uint32_t size = section.Misc.VirtualSize;
    if (size < 12 + kOwnerPadded) continue;
    const unsigned char* at = base + section.VirtualAddress;
    uint32_t header[3];
    std::memcpy(header, at, sizeof header);
    if (header[0] != sizeof kOwner || header[2] != kType || header[1] > size - 12 - kOwnerPadded) continue;
    if (std::memcmp(at + 12, kOwner, sizeof kOwner) != 0) continue;
    std::string text(reinterpret_cast<const char*>(at + 12 + kOwnerPadded), header[1]);
    text.resize(std::strlen(text.c_str()));  // the description ends with its NUL
    return text;
  }
  return std::nullopt;
}

}  // namespace

OpenedLibrary OpenLibrary(const std::string& path, bool /*private_copy*/) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    throw HostError("plug-in library " + Quoted(path) +
                    (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                         ? std::string(" does not exist")
                         : " cannot be reached: " + ErrorText(error)));
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    throw HostError("cannot load plug-in " + Quoted(path) + ": it is a directory");
  }
  // No error box is shown for a file that is no DLL.
  const UINT previous_mode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HMODULE module = LoadLibraryExA(path.c_str(), nullptr, 0);
  const DWORD error = GetLastError();
  SetErrorMode(previous_mode);
  if (module == nullptr) {
    throw HostError("cannot load plug-in " + Quoted(path) + ": " + ErrorText(error));
  }
  return OpenedLibrary{module, LoadedVersionNote(module)};
}

void* FindEntry(void* handle, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}

void CloseLibrary(void* handle) { FreeLibrary(static_cast<HMODULE>(handle)); }

}  // namespace zrv::host::internal
