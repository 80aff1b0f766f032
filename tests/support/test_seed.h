// Seeds of random test inputs. Each test has a fixed seed of its own, so a plain
// run is repeatable; ZRV_TEST_SEED (a decimal number) replaces it in every test at
// once, to try new inputs: `ZRV_TEST_SEED=$RANDOM ctest -R differential`. The seed
// in use goes to the test's output and into every failure message.
#ifndef ZRV_TESTS_SUPPORT_TEST_SEED_H_
#define ZRV_TESTS_SUPPORT_TEST_SEED_H_

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>

namespace zrv::testing {

// ZRV_TEST_SEED when it is set to a number, else `fixed`. A value that is not a
// number fails the test rather than silently running the fixed seed.
inline uint64_t TestSeed(uint64_t fixed) {
  const char* text = std::getenv("ZRV_TEST_SEED");
  if (text == nullptr || *text == '\0') return fixed;
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0') {
    ADD_FAILURE() << "ZRV_TEST_SEED is not a decimal number: " << text;
    return fixed;
  }
  return value;
}

// Takes the seed for the running test, prints it and names it in every failure
// of the test from here on.
class ScopedTestSeed {
 public:
  explicit ScopedTestSeed(uint64_t fixed)
      : seed_(TestSeed(fixed)), trace_(__FILE__, __LINE__, "seed " + std::to_string(seed_)) {
    std::cout << "[   seed   ] " << seed_ << " (ZRV_TEST_SEED replaces it)\n";
  }
  uint64_t seed() const { return seed_; }

 private:
  uint64_t seed_;
  ::testing::ScopedTrace trace_;
};

}  // namespace zrv::testing

#endif  // ZRV_TESTS_SUPPORT_TEST_SEED_H_
