// The host's entry points as a plug-in sees them, for tests that call them directly.
#ifndef ZRV_TESTS_HOST_ENTRY_H_
#define ZRV_TESTS_HOST_ENTRY_H_

#include <gtest/gtest.h>

#include "host.h"

namespace zrv::testing {

// The entry `name` from the resolver, cast to its signature; fails the test when
// the resolver has none.
template <typename Proc>
Proc EntryOf(const char* name) {
  void* address = host::Runtime::Resolve(name);
  EXPECT_NE(address, nullptr) << "the resolver has no entry " << name;
  return reinterpret_cast<Proc>(address);
}

}  // namespace zrv::testing

#endif  // ZRV_TESTS_HOST_ENTRY_H_
