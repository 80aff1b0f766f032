// Loading a plug-in library, collecting its registrations, and calling its
// functions through libffi.
//
// While `REALPluginMain` runs, the loader is the "current" plug-in: registrations and
// the announced interface version go to it, and a registration at any other time is
// ignored, as the host only builds its function table at load. Each registration is
// parsed and gets its libffi call interface at once, so a malformed row fails the
// load instead of a later call. A call fills in declared defaults, marshals host
// values by their declared types (string: pointer, integer: signed 32-bit, double,
// boolean: one byte), lends string arguments for the call, adopts a string result,
// and collects any exception the function left pending.
//
// A declaration of up to three parameters, or a string function whose further
// parameters (up to seven in all) are strings, is also given a direct call at
// registration: a function compiled for exactly its signature, which calls the
// plug-in's function through a pointer of the declared type. libffi serves the
// other declarations; for a call on short strings its generic marshalling would be
// most of the host's cost (a hex dump of 8 bytes paid several times its own work).

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <ffi.h>
#include <link.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "host.h"
#include "large_bytes.h"
#include "runtime_internal.h"

namespace zrv::host {

namespace {

// One argument as the call passes it.
union Slot {
  void* pointer;
  int32_t integer;
  double real;
  uint8_t boolean;
};

// The result as libffi leaves it: small integers widened to a whole ffi_arg.
union Result {
  ffi_arg integer;
  double real;
  void* pointer;
};

using DirectCall = void (*)(void (*function)(void), const Slot* slots, Result* result);

}  // namespace

struct Method::CallInterface {
  ffi_cif cif;
  DirectCall direct;                      // null: the call goes through libffi
  std::vector<ffi_type*> argument_types;  // the cif points into it
  void (*function)(void);                 // read from the row once, at registration
  // Per parameter, its default read once at registration, for the types whose
  // values a call cannot change. A string default is made afresh for every call
  // (nullopt here), as the plug-in may retag or keep the string it is lent.
  std::vector<std::optional<Value>> fixed_defaults;
};

namespace {

ffi_type* FfiType(Type type) {
  switch (type) {
    case Type::kString:
      return &ffi_type_pointer;
    case Type::kInteger:
      return &ffi_type_sint32;
    case Type::kDouble:
      return &ffi_type_double;
    case Type::kBoolean:
      return &ffi_type_uint8;
  }
  return &ffi_type_void;
}

// The C types of the host's types, as the plug-in's functions take and return them.
template <Type type>
struct CType;
template <>
struct CType<Type::kString> {
  using type = REALstringStruct*;
  using parameter = type;
  static type Read(const Slot& slot) { return static_cast<REALstringStruct*>(slot.pointer); }
  static void Write(Result& result, type value) { result.pointer = value; }
};
template <>
struct CType<Type::kInteger> {
  using type = int32_t;
  using parameter = type;
  static type Read(const Slot& slot) { return slot.integer; }
  static void Write(Result& result, type value) {
    result.integer = static_cast<ffi_arg>(static_cast<uint32_t>(value));
  }
};
template <>
struct CType<Type::kDouble> {
  using type = double;
  using parameter = type;
  static type Read(const Slot& slot) { return slot.real; }
  static void Write(Result& result, type value) { result.real = value; }
};
template <>
struct CType<Type::kBoolean> {
  using type = bool;
  // A boolean argument is the host's one byte, passed on as it is (libffi passes
  // it as uint8 too); a function that takes a bool parameter would have a type of
  // its own, and calling it through this one is a mismatch the sanitizers flag.
  using parameter = uint8_t;
  static parameter Read(const Slot& slot) { return slot.boolean; }
  static void Write(Result& result, type value) { result.integer = value ? 1 : 0; }
};

// Parameters of any type the direct calls cover; past them, a declaration with a
// string result may go on with strings up to kDirectStringParameters in all (the
// hex dump's four pieces, the concatenation of up to six strings). Every mix of
// types would instantiate 4^n callers; strings alone add a handful.
constexpr size_t kDirectParameters = 3;
constexpr size_t kDirectStringParameters = 7;

// Calls `function` as `Ret(Params...)`; a `Ret` of void stands for a subroutine.
template <typename Ret, Type... params, size_t... index>
void CallAs(void (*function)(void), const Slot* slots, Result* result,
            std::index_sequence<index...>) {
  using Typed = typename Ret::type (*)(typename CType<params>::parameter...);
  const auto typed = reinterpret_cast<Typed>(function);
  if constexpr (std::is_void_v<typename Ret::type>) {
    static_cast<void>(result);
    typed(CType<params>::Read(slots[index])...);
  } else {
    Ret::Write(*result, typed(CType<params>::Read(slots[index])...));
  }
}

template <typename Ret, Type... params>
void DirectCallOf(void (*function)(void), const Slot* slots, Result* result) {
  CallAs<Ret, params...>(function, slots, result, std::index_sequence_for<CType<params>...>{});
}

struct NoResult {
  using type = void;
};

// The direct call for the parameters from `next` on, after `params` chosen so far.
template <typename Ret, Type... params>
DirectCall ChooseDirectCall(const Parameter* next, const Parameter* end) {
  if (next == end) return &DirectCallOf<Ret, params...>;
  if constexpr (sizeof...(params) < kDirectParameters) {
    switch (next->type) {
      case Type::kString:
        return ChooseDirectCall<Ret, params..., Type::kString>(next + 1, end);
      case Type::kInteger:
        return ChooseDirectCall<Ret, params..., Type::kInteger>(next + 1, end);
      case Type::kDouble:
        return ChooseDirectCall<Ret, params..., Type::kDouble>(next + 1, end);
      case Type::kBoolean:
        return ChooseDirectCall<Ret, params..., Type::kBoolean>(next + 1, end);
    }
  } else if constexpr (std::is_same_v<Ret, CType<Type::kString>> &&
                       sizeof...(params) < kDirectStringParameters) {
    if (next->type == Type::kString) return ChooseDirectCall<Ret, params..., Type::kString>(next + 1, end);
  }
  return nullptr;
}

// Null for a declaration of more parameters than the direct calls cover.
DirectCall DirectCallFor(const Declaration& declaration) {
  const Parameter* begin = declaration.parameters.data();
  const Parameter* end = begin + declaration.parameters.size();
  if (!declaration.result) return ChooseDirectCall<NoResult>(begin, end);
  switch (*declaration.result) {
    case Type::kString:
      return ChooseDirectCall<CType<Type::kString>>(begin, end);
    case Type::kInteger:
      return ChooseDirectCall<CType<Type::kInteger>>(begin, end);
    case Type::kDouble:
      return ChooseDirectCall<CType<Type::kDouble>>(begin, end);
    case Type::kBoolean:
      return ChooseDirectCall<CType<Type::kBoolean>>(begin, end);
  }
  return nullptr;
}

std::string Quoted(std::string_view text) {
  // Appended piece by piece: g++ 12 misreads `"\"" + std::string(...)` as an
  // overlapping copy (-Wrestrict) at -O3.
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted.append(1, '"').append(text).append(1, '"');
  return quoted;
}

std::string Join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string joined;
  for (const std::string& part : parts) {
    if (!joined.empty()) joined += separator;
    joined += part;
  }
  return joined;
}

std::string ArticleFor(Type type) {
  std::string text = type == Type::kInteger ? "an " : "a ";
  return text.append(TypeName(type));
}

// --- The library file, checked before the dynamic loader maps it ---
//
// The dynamic loader trusts the file it maps: a library cut short (a copy that
// stopped early, a download that broke off) has segments that reach past the end of
// the file, and the first touch of such a page kills the process with SIGBUS inside
// the loader, where no error can be returned. So the file is read first: it must be
// an ELF shared object for this machine (class, byte order, machine), and its program
// headers and every loadable segment must lie within it. Anything else is refused
// with a reason. A private copy is checked rather than the file it was made from, so
// what is checked is what gets loaded; a library loaded from its own file can still
// change between the check and the load.

#if defined(__x86_64__)
constexpr uint16_t kMachine = EM_X86_64;
#elif defined(__i386__)
constexpr uint16_t kMachine = EM_386;
#elif defined(__aarch64__)
constexpr uint16_t kMachine = EM_AARCH64;
#else
constexpr uint16_t kMachine = EM_NONE;  // no machine check
#endif
constexpr unsigned char kClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
constexpr unsigned char kByteOrder =
    std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB;

// An owned file descriptor.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_ = -1;
};

// A library file open for reading, and its size.
struct ElfFile {
  int fd = -1;
  uint64_t size = 0;
  // Reads `count` bytes at `offset`; false when they are not all in the file.
  bool Read(uint64_t offset, void* out, size_t count) const {
    if (offset > size || count > size - offset) return false;
    auto* p = static_cast<char*>(out);
    while (count > 0) {
      const ssize_t n = pread(fd, p, count, static_cast<off_t>(offset));
      if (n <= 0) return false;
      p += n;
      offset += static_cast<uint64_t>(n);
      count -= static_cast<size_t>(n);
    }
    return true;
  }
};

template <typename Ehdr, typename Phdr>
std::optional<std::string> CheckElfLayout(const ElfFile& file) {
  Ehdr header;
  if (!file.Read(0, &header, sizeof header)) return "it is too short for an ELF header";
  if (header.e_type != ET_DYN) return std::string("it is an ELF file but no shared library");
  if (kMachine != EM_NONE && header.e_machine != kMachine) {
    return "it is a library for another machine (ELF machine " + std::to_string(header.e_machine) +
           ")";
  }
  if (header.e_phnum == 0) return std::string("it has no program headers");
  if (header.e_phentsize != sizeof(Phdr)) return std::string("its program headers are malformed");
  const uint64_t table_size = uint64_t{header.e_phnum} * sizeof(Phdr);
  if (header.e_phoff > file.size || table_size > file.size - header.e_phoff) {
    return std::string("it is cut short: its program headers pass the end of the file");
  }
  bool loads = false;
  for (uint16_t i = 0; i < header.e_phnum; ++i) {
    Phdr segment;
    if (!file.Read(header.e_phoff + uint64_t{i} * sizeof(Phdr), &segment, sizeof segment)) {
      return std::string("its program headers cannot be read");
    }
    if (segment.p_type != PT_LOAD && segment.p_type != PT_DYNAMIC) continue;
    loads = loads || segment.p_type == PT_LOAD;
    const uint64_t offset = segment.p_offset;
    const uint64_t length = segment.p_filesz;
    if (offset > file.size || length > file.size - offset) {
      return "it is cut short or corrupt: segment " + std::to_string(i) + " spans bytes " +
             std::to_string(offset) + " to " + std::to_string(offset + length) +
             ", past the end of the file at " + std::to_string(file.size);
    }
  }
  if (!loads) return std::string("it has no loadable segment");
  return std::nullopt;
}

// Why `file` cannot be a library for this host, or nullopt when it may be.
std::optional<std::string> LibraryFileProblem(const ElfFile& file) {
  unsigned char ident[EI_NIDENT];
  if (!file.Read(0, ident, sizeof ident) || std::memcmp(ident, ELFMAG, SELFMAG) != 0) {
    return std::string("it is not an ELF file");
  }
  if (ident[EI_CLASS] != ELFCLASS32 && ident[EI_CLASS] != ELFCLASS64) {
    return std::string("it is an ELF file of no known class");
  }
  if (ident[EI_CLASS] != kClass) {
    return std::string("it is a ") + (ident[EI_CLASS] == ELFCLASS64 ? "64" : "32") +
           "-bit ELF file; this host loads " + (kClass == ELFCLASS64 ? "64" : "32") + "-bit ones";
  }
  if (ident[EI_DATA] != kByteOrder) return std::string("it is an ELF file of the other byte order");
  if constexpr (kClass == ELFCLASS64) {
    return CheckElfLayout<Elf64_Ehdr, Elf64_Phdr>(file);
  } else {
    return CheckElfLayout<Elf32_Ehdr, Elf32_Phdr>(file);
  }
}

// What a file that is no regular file is, as a refusal says it.
std::string FileKind(mode_t mode) {
  if (S_ISDIR(mode)) return "it is a directory";
  if (S_ISFIFO(mode)) return "it is a FIFO";
  if (S_ISCHR(mode)) return "it is a character device";
  if (S_ISBLK(mode)) return "it is a block device";
  if (S_ISSOCK(mode)) return "it is a socket";
  return "it is not a regular file";
}

// Opens the library file at `path` for reading; throws HostError when there is none
// or it is no regular file. The type is read with stat first, which opens nothing:
// opening a FIFO for reading waits for a writer, for ever if none comes, and opening
// a device may act on it. O_NONBLOCK keeps a FIFO put in the file's place after the
// stat from blocking the open, and the descriptor's own type is checked again.
Descriptor OpenLibraryFile(const std::string& path, uint64_t* size) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    const int error = errno;
    throw HostError("plug-in library " + Quoted(path) +
                    (error == ENOENT ? std::string(" does not exist")
                                     : std::string(" cannot be reached: ") + std::strerror(error)));
  }
  if (!S_ISREG(info.st_mode)) {
    throw HostError("cannot load plug-in " + Quoted(path) + ": " + FileKind(info.st_mode));
  }
  Descriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (file.get() < 0) {
    throw HostError("cannot load plug-in " + Quoted(path) + ": it cannot be opened: " +
                    std::strerror(errno));
  }
  if (fstat(file.get(), &info) != 0) {
    throw HostError("cannot load plug-in " + Quoted(path) + ": it cannot be read: " +
                    std::strerror(errno));
  }
  if (!S_ISREG(info.st_mode)) {
    throw HostError("cannot load plug-in " + Quoted(path) + ": " + FileKind(info.st_mode));
  }
  *size = static_cast<uint64_t>(info.st_size);
  return file;
}

// Copies `size` bytes of `from` from its start to the end of `to`: sendfile, which
// copies within the kernel, or reads and writes where it cannot be used. Returns the
// bytes copied, fewer when `from` was cut short meanwhile; throws std::system_error.
uint64_t CopyFile(int from, int to, uint64_t size) {
  off_t offset = 0;
  bool kernel_copy = true;
  std::vector<char> buffer;
  while (static_cast<uint64_t>(offset) < size) {
    const uint64_t left = size - static_cast<uint64_t>(offset);
    const size_t chunk = static_cast<size_t>(std::min<uint64_t>(left, size_t{1} << 30));
    ssize_t n;
    if (kernel_copy) {
      n = sendfile(to, from, &offset, chunk);
      if (n < 0 && (errno == EINVAL || errno == ENOSYS) && offset == 0) {
        kernel_copy = false;
        continue;
      }
    } else {
      buffer.resize(std::min<size_t>(chunk, size_t{1} << 20));
      n = pread(from, buffer.data(), buffer.size(), offset);
      for (ssize_t done = 0; n > 0 && done < n;) {
        const ssize_t w = write(to, buffer.data() + done, static_cast<size_t>(n - done));
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) throw std::system_error(errno, std::generic_category());
        done += w;
      }
      if (n > 0) offset += n;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::system_error(errno, std::generic_category());
    if (n == 0) break;
  }
  return static_cast<uint64_t>(offset);
}

// A private copy of a library: a file of its own, which nothing else can change,
// and the path the dynamic loader opens it by.
struct PrivateCopy {
  Descriptor file;
  std::string load_path;
  std::string named_file;  // a file to remove once loaded; empty for an anonymous one
  std::vector<Descriptor> spares;  // descriptors passed over while finding an unused name
  uint64_t size = 0;
  ~PrivateCopy() {
    if (!named_file.empty()) unlink(named_file.c_str());
  }
};

// Makes a private copy of the library `source` (from `path`). The copy is an
// anonymous memory file, loaded by its /proc/self/fd name, so no name is ever made
// and nothing is left behind however the process ends; where there is none (no
// memfd_create, no /proc), a file in the temporary directory ($TMPDIR, else /tmp),
// removed once loaded. Throws HostError when neither can be made or written.
std::unique_ptr<PrivateCopy> MakePrivateCopy(const Descriptor& source, uint64_t size,
                                             const std::string& path) {
  auto copy = std::make_unique<PrivateCopy>();
  const std::string fail = "cannot make a private copy of plug-in " + Quoted(path) + ": ";
  const std::string base = std::filesystem::path(path).filename().string();
  std::string anonymous_problem;
  Descriptor anonymous(memfd_create(base.empty() ? "zrv-plugin" : base.c_str(), MFD_CLOEXEC));
  if (anonymous.get() < 0) {
    anonymous_problem = std::string("memfd_create: ") + std::strerror(errno);
  } else {
    copy->load_path = "/proc/self/fd/" + std::to_string(anonymous.get());
    if (access(copy->load_path.c_str(), R_OK) == 0) {
      copy->file = std::move(anonymous);
    } else {
      anonymous_problem = copy->load_path + ": " + std::strerror(errno);
    }
  }
  if (copy->file.get() < 0) {
    std::error_code error;
    const std::filesystem::path directory = std::filesystem::temp_directory_path(error);
    if (error) {
      throw HostError(fail + anonymous_problem + "; no temporary directory: " + error.message());
    }
    std::string name = (directory / "zrv-plugin-XXXXXX").string();
    Descriptor named(mkostemp(name.data(), O_CLOEXEC));
    if (named.get() < 0) {
      throw HostError(fail + anonymous_problem + "; no temporary file in " + directory.string() +
                      ": " + std::strerror(errno));
    }
    copy->file = std::move(named);
    copy->named_file = name;
    copy->load_path = name;
  }
  try {
    copy->size = CopyFile(source.get(), copy->file.get(), size);
  } catch (const std::system_error& error) {
    throw HostError(fail + error.code().message());
  }
  if (!copy->named_file.empty()) return copy;

  // The dynamic loader knows a library by its path before its file: a copy loaded
  // earlier by a descriptor number that is now reused, and still loaded, would be
  // handed back in place of this one. Another descriptor gives the copy a new name.
  for (int tries = 0;; ++tries) {
    void* resident = dlopen(copy->load_path.c_str(), RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD);
    dlerror();
    if (resident == nullptr) break;
    dlclose(resident);
    Descriptor other(fcntl(copy->file.get(), F_DUPFD_CLOEXEC, 0));
    if (other.get() < 0 || tries == 1000) {
      throw HostError(fail + "no unused name to load it by: " +
                      (other.get() < 0 ? std::strerror(errno) : "too many loaded"));
    }
    copy->load_path = "/proc/self/fd/" + std::to_string(other.get());
    copy->spares.push_back(std::exchange(copy->file, std::move(other)));
  }
  return copy;
}

// The version a loaded library carries in an ELF note of the plug-in's own (owner
// "zrvstrings", type 1, the version text as its description), read from the loaded
// image itself; nullopt when it carries none.
constexpr char kVersionNoteOwner[] = "zrvstrings";
constexpr uint32_t kVersionNoteType = 1;

std::optional<std::string> LoadedVersionNote(void* handle) {
  link_map* map = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) return std::nullopt;
  struct Search {
    const link_map* map;
    std::optional<std::string> version;
  } search{map, std::nullopt};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) -> int {
        auto* s = static_cast<Search*>(data);
        if (info->dlpi_addr != s->map->l_addr || info->dlpi_name == nullptr ||
            std::strcmp(info->dlpi_name, s->map->l_name) != 0) {
          return 0;
        }
        for (size_t i = 0; i < info->dlpi_phnum; ++i) {
          const auto& segment = info->dlpi_phdr[i];
          if (segment.p_type != PT_NOTE) continue;
          const uint64_t align = segment.p_align == 8 ? 8 : 4;
          const auto round = [align](uint64_t n) { return (n + align - 1) & ~(align - 1); };
          const auto* notes = reinterpret_cast<const unsigned char*>(info->dlpi_addr + segment.p_vaddr);
          const uint64_t size = segment.p_memsz;
          for (uint64_t at = 0; at + sizeof(ElfW(Nhdr)) <= size;) {
            ElfW(Nhdr) note;
            std::memcpy(&note, notes + at, sizeof note);
            const uint64_t name_at = at + sizeof note;
            const uint64_t desc_at = name_at + round(note.n_namesz);
            const uint64_t end = desc_at + round(note.n_descsz);
            if (end > size || end <= at) break;
            const std::string_view name(reinterpret_cast<const char*>(notes + name_at),
                                        note.n_namesz);
            if (note.n_type == kVersionNoteType &&
                name == std::string_view(kVersionNoteOwner, sizeof kVersionNoteOwner)) {
              std::string text(reinterpret_cast<const char*>(notes + desc_at), note.n_descsz);
              text.resize(std::strlen(text.c_str()));  // the description ends with its NUL
              s->version = std::move(text);
              return 1;
            }
            at = end;
          }
        }
        return 1;
      },
      &search);
  return search.version;
}

}  // namespace

// The plug-in being loaded, and what its registrations left to report.
struct PluginLoader {
  Plugin* plugin = nullptr;
  int rows_received = 0;
  std::vector<std::string> refusals;

  static PluginLoader*& Current() {
    static PluginLoader* current = nullptr;
    return current;
  }

  static std::unique_ptr<Plugin> Load(const std::string& path, Plugin::Options options) {
    if (Current() != nullptr) {
      throw HostError("cannot load " + Quoted(path) + " while another plug-in is loading");
    }
    uint64_t size = 0;
    const Descriptor source = OpenLibraryFile(path, &size);
    std::unique_ptr<PrivateCopy> copy;
    ElfFile checked{source.get(), size};
    if (options.private_copy) {
      copy = MakePrivateCopy(source, size, path);
      checked = ElfFile{copy->file.get(), copy->size};
    }
    if (const std::optional<std::string> problem = LibraryFileProblem(checked)) {
      throw HostError("cannot load plug-in " + Quoted(path) + ": " + *problem);
    }
    // A name without a slash would send the dynamic loader searching its library
    // path; the file checked is the one in the current directory.
    const std::string load_path =
        copy ? copy->load_path : path.find('/') == std::string::npos ? "./" + path : path;
    void* handle = dlopen(load_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    // The loaded mapping outlives the copy's descriptors and name.
    copy.reset();
    if (handle == nullptr) {
      const char* reason = dlerror();
      throw HostError("cannot load plug-in " + Quoted(path) + ": " +
                      (reason != nullptr ? reason : "unknown reason"));
    }
    std::unique_ptr<Plugin> plugin(new Plugin);
    plugin->handle_ = handle;
    plugin->path_ = path;
    plugin->version_ = LoadedVersionNote(handle);

    void* symbol = dlsym(handle, "REALPluginMain");
    if (symbol == nullptr) {
      throw HostError("plug-in " + Quoted(path) + " has no entry REALPluginMain");
    }
    auto main = reinterpret_cast<REALPluginMainProc>(symbol);

    PluginLoader loader;
    loader.plugin = plugin.get();
    Current() = &loader;
    main(Runtime::Resolve);
    Current() = nullptr;
    // An exception raised at load belongs to no call; drop it so that it is not
    // reported as the first call's.
    Runtime::TakePendingException();

    if (!loader.refusals.empty()) {
      throw HostError("plug-in " + Quoted(path) + " registered rows the host refused: " +
                      Join(loader.refusals, "; "));
    }
    return plugin;
  }

  void SetVersion(int32_t version) { plugin->interface_version_ = version; }

  void Register(REALmethodDefinition* row) {
    const int number = ++rows_received;
    const std::string label = "row " + std::to_string(number);
    if (row == nullptr) {
      refusals.push_back(label + ": no row");
      return;
    }
    if (row->declaration == nullptr) {
      refusals.push_back(label + ": no declaration");
      return;
    }
    const std::string text = row->declaration;
    if (row->function == nullptr) {
      refusals.push_back(label + " " + Quoted(text) + ": no function");
      return;
    }
    Declaration declaration;
    try {
      declaration = ParseDeclaration(text);
    } catch (const HostError& error) {
      refusals.push_back(label + " " + Quoted(text) + ": " + error.what());
      return;
    }

    auto call_interface = std::make_shared<Method::CallInterface>();
    call_interface->function = row->function;
    for (const Parameter& parameter : declaration.parameters) {
      call_interface->argument_types.push_back(FfiType(parameter.type));
      std::optional<Value> fixed;
      if (parameter.default_text && parameter.type != Type::kString) {
        fixed = ParseDefault(parameter.type, *parameter.default_text);
      }
      call_interface->fixed_defaults.push_back(std::move(fixed));
    }
    ffi_type* result_type = declaration.result ? FfiType(*declaration.result) : &ffi_type_void;
    const ffi_status status =
        ffi_prep_cif(&call_interface->cif, FFI_DEFAULT_ABI,
                     static_cast<unsigned>(call_interface->argument_types.size()), result_type,
                     call_interface->argument_types.data());
    if (status != FFI_OK) {
      refusals.push_back(label + " " + Quoted(text) + ": libffi cannot prepare the call");
      return;
    }
    call_interface->direct = DirectCallFor(declaration);
    plugin->methods_.push_back(
        Method{number, text, std::move(declaration), row, std::move(call_interface)});
  }
};

namespace internal {

void RegisterMethod(REALmethodDefinition* row) {
  PluginLoader* loader = PluginLoader::Current();
  if (loader == nullptr) return;
  try {
    loader->Register(row);
  } catch (const std::exception& error) {
    // Nothing may unwind into the plug-in; the load reports it instead.
    loader->refusals.push_back(std::string("a registration failed: ") + error.what());
  }
}

void RegisterVersion(int32_t version) {
  if (PluginLoader* loader = PluginLoader::Current()) loader->SetVersion(version);
}

}  // namespace internal

std::unique_ptr<Plugin> Plugin::Load(const std::string& path, Options options) {
  return PluginLoader::Load(path, options);
}

std::string Plugin::DefaultPath() {
  const char* named = std::getenv("ZRV_PLUGIN");
  if (named != nullptr && *named != '\0') return named;
  return ZRV_INSTALLED_PLUGIN;
}

std::unique_ptr<Plugin> Plugin::LoadDefault(Options options) {
  return PluginLoader::Load(DefaultPath(), options);
}

Plugin::~Plugin() {
  if (handle_ != nullptr) dlclose(handle_);
}

std::vector<const Method*> Plugin::Overloads(std::string_view name) const {
  std::vector<const Method*> overloads;
  for (const Method& method : methods_) {
    if (internal::EqualsIgnoringCase(method.declaration.name, name)) overloads.push_back(&method);
  }
  return overloads;
}

const Method& Plugin::Resolve(std::string_view name, size_t arg_count) const {
  const std::vector<const Method*> overloads = Overloads(name);
  if (overloads.empty()) throw HostError("the plug-in has no function named " + Quoted(name));
  for (const Method* method : overloads) {
    if (method->declaration.parameters.size() == arg_count) return *method;
  }
  for (const Method* method : overloads) {
    const std::vector<Parameter>& parameters = method->declaration.parameters;
    if (parameters.size() < arg_count) continue;
    bool rest_have_defaults = true;
    for (size_t i = arg_count; i < parameters.size(); ++i) {
      rest_have_defaults = rest_have_defaults && parameters[i].default_text.has_value();
    }
    if (rest_have_defaults) return *method;
  }
  std::vector<std::string> declarations;
  for (const Method* method : overloads) declarations.push_back(Quoted(method->declaration_text));
  throw HostError("no declaration of " + Quoted(name) + " takes " + std::to_string(arg_count) +
                  (arg_count == 1 ? " argument" : " arguments") + "; declared: " +
                  Join(declarations, ", "));
}

namespace {

// The variant's alternatives are in the order of the types, so that a value's
// index is its type.
static_assert(std::is_same_v<std::variant_alternative_t<static_cast<size_t>(Type::kString), Value>, StringRef>);
static_assert(std::is_same_v<std::variant_alternative_t<static_cast<size_t>(Type::kInteger), Value>, int32_t>);
static_assert(std::is_same_v<std::variant_alternative_t<static_cast<size_t>(Type::kDouble), Value>, double>);
static_assert(std::is_same_v<std::variant_alternative_t<static_cast<size_t>(Type::kBoolean), Value>, bool>);

[[noreturn]] void ThrowTooManyArguments(const Method& method, size_t given) {
  throw HostError(Quoted(method.declaration_text) + " takes " +
                  std::to_string(method.declaration.parameters.size()) + " arguments, not " +
                  std::to_string(given));
}

[[noreturn]] void ThrowWrongType(const Method& method, size_t i, const Value& value) {
  const Parameter& parameter = method.declaration.parameters[i];
  throw HostError("argument " + std::to_string(i + 1) + " (" + parameter.name + ") of " +
                  method.declaration.name + " is " + ArticleFor(TypeOf(value)) +
                  ", but the declaration wants " + ArticleFor(parameter.type));
}

}  // namespace

CallResult Plugin::Call(const Method& method, const std::vector<Value>& args) const {
  if (!method.call_interface) {
    throw HostError("method " + Quoted(method.declaration_text) + " has no prepared call");
  }
  Method::CallInterface& call = *method.call_interface;
  const std::vector<Parameter>& parameters = method.declaration.parameters;
  const size_t count = parameters.size();
  if (args.size() > count) ThrowTooManyArguments(method, args.size());

  // A call is the host's innermost loop: the slots of a declaration of a handful of
  // parameters live on the stack, and only a longer one pays for heap storage.
  constexpr size_t kInlineParameters = 8;
  Slot inline_slots[kInlineParameters];
  void* inline_addresses[kInlineParameters];
  std::vector<Slot> heap_slots;
  std::vector<void*> heap_addresses;
  Slot* slots = inline_slots;
  void** addresses = inline_addresses;
  if (count > kInlineParameters) {
    heap_slots.resize(count);
    heap_addresses.resize(count);
    slots = heap_slots.data();
    addresses = heap_addresses.data();
  }

  std::vector<Value> fresh_defaults;  // keeps default strings alive through the call
  for (size_t i = 0; i < count; ++i) {
    const Parameter& parameter = parameters[i];
    const Value* value = nullptr;
    if (i < args.size()) {
      value = &args[i];
    } else if (call.fixed_defaults[i]) {
      value = &*call.fixed_defaults[i];
    } else if (parameter.default_text) {
      fresh_defaults.push_back(ParseDefault(parameter.type, *parameter.default_text));
      value = &fresh_defaults.back();
    } else {
      throw HostError("argument " + std::to_string(i + 1) + " (" + parameter.name + ") of " +
                      Quoted(method.declaration_text) + " has no default");
    }
    if (value->index() != static_cast<size_t>(parameter.type)) [[unlikely]] {
      ThrowWrongType(method, i, *value);
    }
    // The index was checked: the alternatives are read without a second check.
    Slot& slot = slots[i];
    switch (parameter.type) {
      case Type::kString:
        slot.pointer = std::get_if<StringRef>(value)->get();
        break;
      case Type::kInteger:
        slot.integer = *std::get_if<int32_t>(value);
        break;
      case Type::kDouble:
        slot.real = *std::get_if<double>(value);
        break;
      case Type::kBoolean:
        slot.boolean = *std::get_if<bool>(value) ? 1 : 0;
        break;
    }
    addresses[i] = &slot;
  }

  Result result{};
  internal::TakeAllocationFailure();  // only what happens during the call counts
  int& error = errno;
  error = 0;
  if (call.direct != nullptr) {
    call.direct(call.function, slots, &result);
  } else {
    ffi_call(&call.cif, call.function, &result, addresses);
  }
  const bool out_of_memory = error == ENOMEM || internal::TakeAllocationFailure();

  // The value as declared, built in place.
  const auto value = [&]() -> Value {
    if (!method.declaration.result) return Value();
    switch (*method.declaration.result) {
      case Type::kString: {
        auto* s = static_cast<REALstringStruct*>(result.pointer);
        // The entry's name is only spelled out when the check is about to stop.
        if (!internal::IsNilOrLiveString(s)) [[unlikely]] {
          internal::StopOnRefusedString("the result of " + method.declaration.name, s);
        }
        // Checked just now: adopted without a second check.
        return Value(std::in_place_type<StringRef>, StringRef(s));
      }
      case Type::kInteger:
        return Value(std::in_place_type<int32_t>, static_cast<int32_t>(result.integer));
      case Type::kDouble:
        return Value(std::in_place_type<double>, result.real);
      case Type::kBoolean:
        return Value(std::in_place_type<bool>, (result.integer & 0xFF) != 0);
    }
    return Value();
  };
  // The exception is only filled in when there is one.
  CallResult out(value(), std::nullopt, out_of_memory);
  if (internal::ExceptionPending()) out.exception = Runtime::TakePendingException();
  return out;
}

}  // namespace zrv::host
