// The README's examples run through the built zrv (through the emulator in a cross
// build).
#include "built_program.h"
#include "command_line.h"
#include "readme_example_runner.h"

namespace zrv::testing {

ExampleOutcome RunExample(const std::vector<std::string>& words) {
  std::vector<std::string> argv = {ZRV_PATH, "call"};
  argv.insert(argv.end(), words.begin(), words.end());
  const Outcome o = RunProgram(BuiltProgram(argv));
  return ExampleOutcome{o.status, o.out, o.err};
}

}  // namespace zrv::testing
