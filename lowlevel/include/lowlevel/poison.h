// Marking memory unaddressable under AddressSanitizer, so that an access to storage
// kept for later, or past the end of a block inside its reserve, is reported as one
// past a heap block would be. Nothing in other builds.
#ifndef ZRV_LOWLEVEL_POISON_H_
#define ZRV_LOWLEVEL_POISON_H_

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define ZRV_MEMORY_POISONED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZRV_MEMORY_POISONED 1
#endif
#endif
#ifdef ZRV_MEMORY_POISONED
#include <sanitizer/asan_interface.h>
#endif

namespace zrv::lowlevel {

inline void Poison([[maybe_unused]] const char* p, [[maybe_unused]] size_t bytes) {
#ifdef ZRV_MEMORY_POISONED
  ASAN_POISON_MEMORY_REGION(p, bytes);
#endif
}
inline void Unpoison([[maybe_unused]] const char* p, [[maybe_unused]] size_t bytes) {
#ifdef ZRV_MEMORY_POISONED
  ASAN_UNPOISON_MEMORY_REGION(p, bytes);
#endif
}

}  // namespace zrv::lowlevel

#endif  // ZRV_LOWLEVEL_POISON_H_
