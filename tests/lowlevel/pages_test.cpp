// Every form of page memory this build has (the chosen one, and the POSIX one on any
// Unix, which a Linux build would otherwise never run): fresh pages read as zeros,
// trimming and remapping keep the bytes they promise to, and lazily freed pages can
// be written again.
#include "lowlevel/pages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using zrv::lowlevel::kHugePageBytes;
using zrv::lowlevel::kPageBytes;
using zrv::lowlevel::PageForm;
using zrv::lowlevel::Pages;

// The build's chosen form comes first. The POSIX form is added only when it is a different object,
// compared by address, so no form runs twice; without ZRV_HAVE_MMAP the chosen form is the only
// one.
std::vector<const PageForm*> Forms() {
  std::vector<const PageForm*> forms = {&zrv::lowlevel::SystemPages()};
#if defined(ZRV_HAVE_MMAP)
  if (forms[0] != &zrv::lowlevel::PosixPages()) forms.push_back(&zrv::lowlevel::PosixPages());
#endif
  return forms;
}

// Byte i gets i * 7 + 1 cut to eight bits, so neighbouring bytes differ and the pattern repeats
// after 256 bytes: byte 0 holds 1, byte 37 holds 260 - 256 = 4.
void Fill(Pages pages, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i) pages.base[i] = static_cast<char>(i * 7 + 1);
}
// Samples one byte in 509 and then the last byte, so a loss at the very end shows too. A failing
// ASSERT here leaves only this helper, and the calling test goes on.
void ExpectFilled(Pages pages, size_t bytes, const char* form) {
  for (size_t i = 0; i < bytes; i += 509) {
    ASSERT_EQ(pages.base[i], static_cast<char>(i * 7 + 1)) << form << ", byte " << i;
  }
  if (bytes > 0) {
    ASSERT_EQ(pages.base[bytes - 1], static_cast<char>((bytes - 1) * 7 + 1)) << form;
  }
}

TEST(PagesTest, TheBuildChoseTheFormItWasConfiguredFor) {
  const std::string name = zrv::lowlevel::SystemPages().name;
#if defined(ZRV_HAVE_VIRTUALALLOC)
  EXPECT_EQ(name, "windows");
#elif defined(ZRV_HAVE_MREMAP) || defined(ZRV_HAVE_MADV_HUGEPAGE) || defined(ZRV_HAVE_MADV_FREE)
  EXPECT_EQ(name, "linux");
#else
  EXPECT_EQ(name, "posix");
  // A null remap is how a form says it cannot move pages; the remap test skips such forms.
  EXPECT_EQ(zrv::lowlevel::SystemPages().remap, nullptr) << "plain POSIX cannot move pages";
#endif
}

// Below and above a huge page, where the Linux form aligns.
TEST(PagesTest, FreshPagesReadAsZerosAndTakeWrites) {
  for (const PageForm* form : Forms()) {
    for (const size_t length : {kPageBytes, 3 * kPageBytes, kHugePageBytes, kHugePageBytes + 5 * kPageBytes}) {
      const Pages pages = form->map(length);
      ASSERT_NE(pages.base, nullptr) << form->name;
      ASSERT_EQ(pages.length, length) << form->name;
      // Must run before Fill, which overwrites the zeros. Two reads per page touch every page of
      // the mapping.
      for (size_t i = 0; i < length; i += kPageBytes / 2) ASSERT_EQ(pages.base[i], 0) << form->name << " " << i;
      Fill(pages, length);
      ExpectFilled(pages, length, form->name);
      form->unmap(pages);
    }
  }
}

TEST(PagesTest, TrimKeepsTheFirstPages) {
  for (const PageForm* form : Forms()) {
    const Pages pages = form->map(kHugePageBytes + 8 * kPageBytes);
    ASSERT_NE(pages.base, nullptr) << form->name;
    Fill(pages, pages.length);
    const size_t keep = 3 * kPageBytes;
    form->trim(pages, keep);
    ExpectFilled(pages, keep, form->name);
    // The Pages value still carries the length from before the trim, so the unmap names the kept
    // length itself.
    form->unmap({pages.base, keep});
  }
}

TEST(PagesTest, RemapKeepsTheContentBothWays) {
  for (const PageForm* form : Forms()) {
    if (form->remap == nullptr) continue;
    Pages pages = form->map(4 * kPageBytes);
    ASSERT_NE(pages.base, nullptr) << form->name;
    Fill(pages, pages.length);
    // remap updates base and length through the pointer, and the content may have moved. Only the
    // four pages filled earlier have known bytes after growing.
    ASSERT_TRUE(form->remap(&pages, kHugePageBytes + kPageBytes)) << form->name;
    EXPECT_EQ(pages.length, kHugePageBytes + kPageBytes);
    ExpectFilled(pages, 4 * kPageBytes, form->name);
    ASSERT_TRUE(form->remap(&pages, 2 * kPageBytes)) << form->name;
    ExpectFilled(pages, 2 * kPageBytes, form->name);
    form->unmap(pages);
  }
}

TEST(PagesTest, LazilyFreedPagesCanBeWrittenAgain) {
  for (const PageForm* form : Forms()) {
    const Pages pages = form->map(16 * kPageBytes);
    ASSERT_NE(pages.base, nullptr) << form->name;
    Fill(pages, pages.length);
    // After a successful call the old bytes may or may not survive, so nothing is read until the
    // pages are filled again.
    if (!form->make_lazy(pages)) {
      ExpectFilled(pages, pages.length, form->name);  // refused: nothing changed
    }
    Fill(pages, pages.length);
    ExpectFilled(pages, pages.length, form->name);
    form->unmap(pages);
  }
}

TEST(PagesTest, HugePageAdviceOnAnyMemoryIsHarmless) {
  std::vector<char> heap(3 * kHugePageBytes, 'h');
  zrv::lowlevel::AdviseHugePages(heap.data(), heap.size());
  // A range of one byte cannot hold a whole page.
  zrv::lowlevel::AdviseHugePages(heap.data(), 1);
  EXPECT_EQ(heap[kHugePageBytes], 'h');
}

}  // namespace
