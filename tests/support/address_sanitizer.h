// ZRV_TEST_ASAN is defined in builds with AddressSanitizer (GCC's and clang's ways
// of saying so), for the tests that only it can check: a write past what a caller
// owns, a read of memory after its release.
#ifndef ZRV_TESTS_SUPPORT_ADDRESS_SANITIZER_H_
#define ZRV_TESTS_SUPPORT_ADDRESS_SANITIZER_H_

#if defined(__SANITIZE_ADDRESS__)
#define ZRV_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZRV_TEST_ASAN 1
#endif
#endif

#endif  // ZRV_TESTS_SUPPORT_ADDRESS_SANITIZER_H_
