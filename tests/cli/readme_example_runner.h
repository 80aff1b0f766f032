// How the README test runs one example: `zrv call WORDS...` as a program of its own
// (readme_example_zrv.cpp), or, on a platform where zrv is not built, the same call
// made in the test's process with zrv's own argument reading and printing
// (readme_example_in_process.cpp). The build links one of the two.
#ifndef ZRV_TESTS_CLI_README_EXAMPLE_RUNNER_H_
#define ZRV_TESTS_CLI_README_EXAMPLE_RUNNER_H_

#include <string>
#include <vector>

namespace zrv::testing {

struct ExampleOutcome {
  int status = -1;  // zrv's exit status
  std::string out;  // what it printed
  std::string err;
};

// Runs `zrv call` with `words` (options, the function's name, its arguments),
// standard input empty.
ExampleOutcome RunExample(const std::vector<std::string>& words);

}  // namespace zrv::testing

#endif  // ZRV_TESTS_CLI_README_EXAMPLE_RUNNER_H_
