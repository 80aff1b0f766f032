// Whole pages of memory straight from the operating system, for the large blocks and
// buffers of the plug-in and the host.
//
// The operations come in forms, one per kind of platform, chosen when the project is
// configured by what the platform offers (never by its name):
//
//   Linux   mmap without reserving swap, 2 MiB-aligned and advised for transparent
//           huge pages; growth by mremap, which moves the page tables rather than
//           the bytes; lazy freeing by MADV_FREE. Each of the three is taken only
//           where the platform has it.
//   POSIX   mmap and munmap alone, as every Unix has them (macOS, the BSDs).
//   Windows VirtualAlloc and VirtualFree; lazy freeing by MEM_RESET.
//
// A form without a way to grow pages in place leaves growth to its caller, who
// maps new pages, copies what it keeps and gives the old ones back. Configuring with
// ZRV_PORTABLE_MEMORY=ON takes the POSIX form on Linux too, so that what macOS and
// Windows builds do about memory runs in the test suite here.
#ifndef ZRV_LOWLEVEL_PAGES_H_
#define ZRV_LOWLEVEL_PAGES_H_

#include <cstddef>

#include "lowlevel/config.h"

namespace zrv::lowlevel {

// Page size assumed for every length passed here: 4 KiB on every platform the
// project builds for (a larger system page only means some lengths round up inside
// the system).
inline constexpr size_t kPageBytes = size_t{4} << 10;
// The huge page size that the Linux form aligns and advises for.
inline constexpr size_t kHugePageBytes = size_t{2} << 20;

// A run of pages: `length` bytes (a multiple of kPageBytes) from `base`; a nil base
// is none.
struct Pages {
  char* base = nullptr;
  size_t length = 0;
};

// The operations of one form. Lengths are multiples of kPageBytes and not zero.
struct PageForm {
  // "linux", "posix" or "windows": which form this is, for tests and messages.
  const char* name;
  // Fresh pages of `length` bytes, reading as zeros; none when the system has no
  // room. Pages that are never written cost address space only.
  Pages (*map)(size_t length);
  // Gives back all of `pages`, as `map`, `trim` or `remap` last left them.
  void (*unmap)(Pages pages);
  // Gives back the pages past the first `keep` bytes (0 < keep < pages.length, a
  // multiple of kPageBytes); the first `keep` stay where they are and still belong
  // to `pages.base` for `unmap`.
  void (*trim)(Pages pages, size_t keep);
  // Resizes `*pages` to `length` bytes, keeping the content up to the smaller
  // length; they may move. False, with `*pages` unchanged, when the system refuses.
  // Nil in a form that cannot do this without copying: growth is then the caller's.
  bool (*remap)(Pages* pages, size_t length);
  // Lets the system take the pages' memory back whenever it is short, without
  // unmapping them: until it does, the next write finds them in place without a
  // fault. Their content becomes undefined. False when the system cannot do this;
  // the pages are then as they were.
  bool (*make_lazy)(Pages pages);
};

// The form this build chose (see above).
const PageForm& SystemPages();

#if defined(ZRV_HAVE_MMAP)
// The POSIX form, present in every build for a Unix, whichever form SystemPages()
// is: so the suite of a Linux build tests it as well.
const PageForm& PosixPages();
#endif

// Advises that the whole 2 MiB huge pages inside `length` bytes from `p` be backed
// by huge pages (memory of the C heap, say). Advice only: nothing where the
// platform has no such advice.
void AdviseHugePages(void* p, size_t length);

}  // namespace zrv::lowlevel

#endif  // ZRV_LOWLEVEL_PAGES_H_
