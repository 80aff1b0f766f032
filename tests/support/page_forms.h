// What the memory pages of this build can do, for tests whose expectations differ
// between the Linux, POSIX and Windows forms (lowlevel/pages.h).
#ifndef ZRV_TESTS_SUPPORT_PAGE_FORMS_H_
#define ZRV_TESTS_SUPPORT_PAGE_FORMS_H_

#include "lowlevel/pages.h"

namespace zrv::testing {

// Whether `form` can free pages lazily on this system, found by trying it: a
// kernel may lack what the build found in its headers.
inline bool FreesLazily(const lowlevel::PageForm& form) {
  const lowlevel::Pages pages = form.map(lowlevel::kPageBytes);
  if (pages.base == nullptr) return false;
  pages.base[0] = 1;
  const bool lazy = form.make_lazy(pages);
  form.unmap(pages);
  return lazy;
}

}  // namespace zrv::testing

#endif  // ZRV_TESTS_SUPPORT_PAGE_FORMS_H_
