#include "lowlevel/pages.h"

#include <cstdint>

#if defined(ZRV_HAVE_VIRTUALALLOC)
#include <windows.h>
#elif defined(ZRV_HAVE_MMAP)
#include <sys/mman.h>
#else
#error "no way to map pages: neither VirtualAlloc nor mmap was found"
#endif

namespace zrv::lowlevel {
namespace {

#if defined(ZRV_HAVE_VIRTUALALLOC)

// ---------------------------------------------------------------------------
// Windows. Reserved and committed in one go; what is never written is never given
// memory. No huge pages: they need a privilege that programs do not have by default.

Pages WindowsMap(size_t length) {
  void* raw = VirtualAlloc(nullptr, length, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (raw == nullptr) return {};
  return {static_cast<char*>(raw), length};
}

// A reservation is released whole, from its start, however much of it was
// decommitted before.
void WindowsUnmap(Pages pages) { VirtualFree(pages.base, 0, MEM_RELEASE); }

// A reservation cannot be shortened: its tail is decommitted, which gives the
// memory back and leaves only the addresses, until the whole is released.
void WindowsTrim(Pages pages, size_t keep) { VirtualFree(pages.base + keep, pages.length - keep, MEM_DECOMMIT); }

bool WindowsMakeLazy(Pages pages) {
  return VirtualAlloc(pages.base, pages.length, MEM_RESET, PAGE_READWRITE) != nullptr;
}

constexpr PageForm kWindowsForm = {"windows", WindowsMap, WindowsUnmap, WindowsTrim, nullptr, WindowsMakeLazy};

#elif defined(ZRV_HAVE_MMAP)

// ---------------------------------------------------------------------------
// POSIX

#if defined(MAP_ANONYMOUS)
constexpr int kAnonymous = MAP_ANONYMOUS;
#else
constexpr int kAnonymous = MAP_ANON;
#endif
// Room set aside but never written should cost address space, not swap, where the
// system reserves swap for private mappings; elsewhere the flag is not needed.
#if defined(MAP_NORESERVE)
constexpr int kNoReserve = MAP_NORESERVE;
#else
constexpr int kNoReserve = 0;
#endif

void* MapRaw(size_t length) {
  void* raw = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | kAnonymous | kNoReserve, -1, 0);
  return raw == MAP_FAILED ? nullptr : raw;
}

Pages PosixMap(size_t length) {
  void* raw = MapRaw(length);
  if (raw == nullptr) return {};
  return {static_cast<char*>(raw), length};
}

void PosixUnmap(Pages pages) { munmap(pages.base, pages.length); }

void PosixTrim(Pages pages, size_t keep) { munmap(pages.base + keep, pages.length - keep); }

bool PosixMakeLazy(Pages) { return false; }

constexpr PageForm kPosixForm = {"posix", PosixMap, PosixUnmap, PosixTrim, nullptr, PosixMakeLazy};

#if defined(ZRV_HAVE_MREMAP) || defined(ZRV_HAVE_MADV_HUGEPAGE) || defined(ZRV_HAVE_MADV_FREE)
#define ZRV_LINUX_PAGES 1

// ---------------------------------------------------------------------------
// Linux: the POSIX form with whichever of the extras the system has.

void AdviseHuge([[maybe_unused]] char* base, [[maybe_unused]] size_t length) {
#if defined(ZRV_HAVE_MADV_HUGEPAGE)
  // Advice only: where it is refused the mapping keeps 4 KiB pages.
  madvise(base, length, MADV_HUGEPAGE);
#endif
}

Pages LinuxMap(size_t length) {
#if defined(ZRV_HAVE_MADV_HUGEPAGE)
  if (length >= kHugePageBytes) {
    // One huge page more than needed, then the ends trimmed, so that the mapping
    // starts on a 2 MiB boundary and every 2 MiB of it can be one page.
    void* raw = MapRaw(length + kHugePageBytes);
    if (raw == nullptr) return {};
    const auto start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (start + kHugePageBytes - 1) & ~uintptr_t{kHugePageBytes - 1};
    const size_t head = aligned - start;
    if (head > 0) munmap(raw, head);
    char* base = reinterpret_cast<char*>(aligned);
    const size_t tail = kHugePageBytes - head;  // the rest of the extra huge page
    if (tail > 0) munmap(base + length, tail);
    AdviseHuge(base, length);
    return {base, length};
  }
#endif
  // No huge page fits: no alignment to pay for.
  return PosixMap(length);
}

#if defined(ZRV_HAVE_MREMAP)
bool LinuxRemap(Pages* pages, size_t length) {
  void* moved = mremap(pages->base, pages->length, length, MREMAP_MAYMOVE);
  if (moved == MAP_FAILED) return false;
  pages->base = static_cast<char*>(moved);
  pages->length = length;
  AdviseHuge(pages->base, length);
  return true;
}
#endif

bool LinuxMakeLazy([[maybe_unused]] Pages pages) {
#if defined(ZRV_HAVE_MADV_FREE)
  // A kernel older than the flag refuses it.
  return madvise(pages.base, pages.length, MADV_FREE) == 0;
#else
  return false;
#endif
}

constexpr PageForm kLinuxForm = {"linux", LinuxMap, PosixUnmap, PosixTrim,
#if defined(ZRV_HAVE_MREMAP)
                                 LinuxRemap,
#else
                                 nullptr,
#endif
                                 LinuxMakeLazy};

#endif  // Linux extras
#endif  // POSIX

}  // namespace

const PageForm& SystemPages() {
#if defined(ZRV_HAVE_VIRTUALALLOC)
  return kWindowsForm;
#elif defined(ZRV_LINUX_PAGES)
  return kLinuxForm;
#else
  return kPosixForm;
#endif
}

#if defined(ZRV_HAVE_MMAP) && !defined(ZRV_HAVE_VIRTUALALLOC)
const PageForm& PosixPages() { return kPosixForm; }
#endif

void AdviseHugePages([[maybe_unused]] void* p, [[maybe_unused]] size_t length) {
#if defined(ZRV_HAVE_MADV_HUGEPAGE)
  const auto start = reinterpret_cast<uintptr_t>(p);
  const uintptr_t first = (start + kHugePageBytes - 1) & ~uintptr_t{kHugePageBytes - 1};
  const uintptr_t last = (start + length) & ~uintptr_t{kHugePageBytes - 1};
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
}

}  // namespace zrv::lowlevel
