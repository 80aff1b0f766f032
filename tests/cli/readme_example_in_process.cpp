// The README's examples where zrv is not built: each `zrv call` made in this
// process, as zrv makes it. The options, the overload and every argument are read
// by zrv's own code (arguments.cpp, calls.cpp) and the result printed by it, so
// only the process around the call differs. As zrv does, a call must leave the
// host's live references where they were, plus its result's.
#include <gtest/gtest.h>

#include <string_view>

#include "arguments.h"
#include "calls.h"
#include "host.h"
#include "plugin_fixture.h"
#include "readme_example_runner.h"

namespace zrv::testing {

ExampleOutcome RunExample(const std::vector<std::string>& words) {
  ExampleOutcome outcome;
  cli::StringStyle style = cli::StringStyle::kBytes;
  size_t at = 0;
  for (; at < words.size() && (words[at] == "--hex" || words[at] == "--describe"); ++at) {
    style = words[at] == "--hex" ? cli::StringStyle::kHex : cli::StringStyle::kDescribe;
  }
  if (at == words.size()) {
    outcome.err = "no function named";
    return outcome;
  }
  const std::vector<std::string_view> args(words.begin() + static_cast<std::ptrdiff_t>(at) + 1,
                                           words.end());
  const host::Plugin& plugin = SharedPlugin();
  try {
    cli::ArgumentInput input(/*standard_input_available=*/false);
    const cli::PreparedCall call = cli::PrepareCall(plugin, words[at], args, input);
    const int64_t before = host::Runtime::LiveReferences();
    const host::CallResult result = plugin.Call(*call.method, call.args);
    const auto* s = std::get_if<host::StringRef>(&result.value);
    const int64_t held = s != nullptr && !s->is_nil() ? 1 : 0;
    EXPECT_EQ(host::Runtime::LiveReferences(), before + held) << "a leak or a double release";
    if (result.out_of_memory || result.exception) {
      outcome.status = 1;
      outcome.err = result.out_of_memory ? "out of memory" : "an exception was raised";
      return outcome;
    }
    if (call.method->declaration.result) {
      outcome.out = cli::FormatValue(result.value, style, /*terminal=*/false);
    }
    outcome.status = 0;
  } catch (const std::exception& e) {
    outcome.status = 2;
    outcome.err = e.what();
  }
  return outcome;
}

}  // namespace zrv::testing
