// Loading a plug-in library with the dynamic loader. The file is checked first,
// as an ELF shared object for this machine that is whole, and a private copy of it
// can be loaded instead of the file itself.

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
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
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "host.h"
#include "plugin_library.h"

namespace zrv::host::internal {

namespace {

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

OpenedLibrary OpenLibrary(const std::string& path, bool private_copy) {
  uint64_t size = 0;
  const Descriptor source = OpenLibraryFile(path, &size);
  std::unique_ptr<PrivateCopy> copy;
  ElfFile checked{source.get(), size};
  if (private_copy) {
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
  return OpenedLibrary{handle, LoadedVersionNote(handle)};
}

void* FindEntry(void* handle, const char* name) { return dlsym(handle, name); }

void CloseLibrary(void* handle) { dlclose(handle); }

}  // namespace zrv::host::internal
