// Every registered row, called through the host boundary with large arguments
// while memory runs short in the ways the host can see: the host's own
// conversions, string-data copies and string construction failing, and (outside
// AddressSanitizer, whose shadow memory cannot live under one) a limit on the
// process's address space, in a child process so that the test program keeps
// its memory. Each row must give its failure result and leave the host's
// references where they were: no crash, no leak.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "golden_table.h"
#include "host.h"
#include "memory_pressure_cases.h"
#include "golden_table.h"
#include "plugin_fixture.h"

#if defined(__SANITIZE_ADDRESS__)
#define ZRV_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZRV_UNDER_ASAN 1
#endif
#endif

namespace zrv::testing {
namespace {

// A row's number, found by its declaration: rows are registered in table order,
// but the numbers may skip while the table is filled from several sides.
int RowOf(const host::Method& method) {
  for (const GoldenRow& row : kGoldenTable) {
    if (row.declaration == method.declaration_text) return row.row;
  }
  return 0;
}

host::CallResult Checked(const host::Plugin& plugin, const host::Method& method,
                         const std::vector<host::Value>& args) {
  const int64_t before = host::Runtime::LiveReferences();
  host::CallResult result = plugin.Call(method, args);
  const auto* s = std::get_if<host::StringRef>(&result.value);
  EXPECT_EQ(host::Runtime::LiveReferences(), before + ((s != nullptr && !s->is_nil()) ? 1 : 0))
      << "a leak or a double release";
  return result;
}

std::unique_ptr<host::Plugin> PrivatePlugin() {
  return host::Plugin::Load(PluginPath(), host::Plugin::Options{.private_copy = true});
}

// The host's failures that a call can meet: each entry alone, and all of them.
TEST(MemoryPressureEveryRow, HostCannotConvertCopyOrBuild) {
  const std::unique_ptr<host::Plugin> plugin = PrivatePlugin();
  ASSERT_EQ(plugin->methods().size(), kGoldenTable.size());
  const std::vector<std::vector<const char*>> failing = {
      {"REALConvertString"},
      {"PluginGetStringData"},
      {"REALBuildString"},
      {"REALConvertString", "PluginGetStringData", "REALBuildString", "PluginNewInstance"},
  };
  for (const host::Method& method : plugin->methods()) {
    for (uint32_t encoding : {EncodingUTF8, EncodingUTF16}) {
      SCOPED_TRACE("row " + std::to_string(RowOf(method)) + " with " + host::EncodingName(encoding) +
                   " strings: " + method.declaration_text);
      const std::vector<host::Value> args =
          LargeArguments(RowOf(method), method.declaration, size_t{1} << 20, 2000, encoding);
      const PressureAnswers answers = AnswersFor(
          RowOf(method), args, [&](const std::vector<host::Value>& a) { return Checked(*plugin, method, a); });
      for (const std::vector<const char*>& entries : failing) {
        std::string names;
        {
          host::ScopedRuntimeSwitches switches;
          for (const char* entry : entries) {
            host::Runtime::FailEntry(entry);
            names += std::string(" ") + entry;
          }
          SCOPED_TRACE("failing:" + names);
          const host::CallResult result = Checked(*plugin, method, args);
          host::Runtime::HealAllEntries();
          const PressureOutcome outcome = ExpectFailureResult(answers, result);
          // Results are built by "REALBuildString", except those of the two plain
          // conversions (rows 16 and 17), which are the host's conversions: with
          // the builder failing, or everything, no string result can be made.
          const bool built = RowOf(method) != 16 && RowOf(method) != 17;
          if (std::holds_alternative<host::StringRef>(result.value) &&
              (entries.size() > 1 || (built && names == " REALBuildString"))) {
            EXPECT_EQ(outcome, PressureOutcome::kNil);
          }
        }
      }
    }
  }
}

#ifndef ZRV_UNDER_ASAN
// The address space this process has mapped now, in bytes.
size_t MappedBytes() {
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0;
  statm >> pages;
  return pages * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// Makes the large calls of one row in a child process, each under a soft limit of
// the address space mapped at that moment plus `headroom`, lifted again before
// the result is checked. The child's exit status carries the outcome: 0 for
// every check passed, 1 for failed checks (reported by the child), anything else
// a crash.
void CallUnderLimits(const host::Plugin& plugin, const host::Method& method, const std::vector<host::Value>& args,
                     const PressureAnswers& answers, const std::vector<size_t>& headrooms) {
  std::cout.flush();
  std::fflush(stdout);
  const pid_t child = fork();
  ASSERT_GE(child, 0) << "fork failed";
  if (child == 0) {
    const ::testing::TestResult* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
    const int parts_before = result->total_part_count();
    rlimit original{};
    getrlimit(RLIMIT_AS, &original);
    std::string outcomes;
    for (size_t headroom : headrooms) {
      SCOPED_TRACE("address space limited to " + std::to_string(headroom >> 10) + " KiB beyond what was mapped");
      rlimit limited = original;
      limited.rlim_cur = MappedBytes() + headroom;
      setrlimit(RLIMIT_AS, &limited);
      host::CallResult got = Checked(plugin, method, args);
      setrlimit(RLIMIT_AS, &original);
      outcomes += std::string(" ") + std::to_string(headroom >> 20) + " MiB: " +
                  OutcomeName(ExpectFailureResult(answers, got)) + ";";
    }
    std::cout << "[  limit   ] row " << method.row << ";" << outcomes << std::endl;
    bool failed = false;
    for (int i = parts_before; i < result->total_part_count(); ++i) failed = failed || result->GetTestPartResult(i).failed();
    std::fflush(stdout);
    _exit(failed ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  if (WIFSIGNALED(status)) {
    ADD_FAILURE() << "the row crashed under the limit: signal " << WTERMSIG(status);
  } else {
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the row failed its checks under the limit (see above)";
  }
}

#endif  // ZRV_UNDER_ASAN

TEST(MemoryPressureEveryRow, AddressSpaceLimit) {
#ifdef ZRV_UNDER_ASAN
  GTEST_SKIP() << "an address-space limit cannot hold AddressSanitizer's shadow memory; "
                  "memory_faults_every_row_test covers the sanitizer build";
#else
  // One copy makes the ordinary calls; the calls under the limit go to another,
  // never called in this process, so that no memory kept from an earlier call
  // (the large mappings a copy keeps for reuse) softens the limit.
  const std::unique_ptr<host::Plugin> plugin = PrivatePlugin();
  const std::unique_ptr<host::Plugin> limited = PrivatePlugin();
  ASSERT_EQ(plugin->methods().size(), kGoldenTable.size());
  ASSERT_EQ(limited->methods().size(), kGoldenTable.size());
  constexpr size_t kBytes = size_t{24} << 20;
  // Nearly nothing, half the input, twice the input: the first allocation fails,
  // or a later one (a growth, the result's conversion, the host's string).
  const std::vector<size_t> headrooms = {size_t{1} << 20, kBytes / 2, 2 * kBytes};
  for (size_t i = 0; i < plugin->methods().size(); ++i) {
    const host::Method& method = plugin->methods()[i];
    SCOPED_TRACE("row " + std::to_string(method.row) + ": " + method.declaration_text);
    // The similarity rows at 23,000 characters, as long as the edit distance's
    // bound on its table allows: whatever the measures keep (the table, or masks
    // per distinct character) is more than the tighter limits leave room for.
    const std::vector<host::Value> args = LargeArguments(method.row, method.declaration, kBytes, 23000);
    const PressureAnswers answers = AnswersFor(
        method.row, args, [&](const std::vector<host::Value>& a) { return Checked(*plugin, method, a); });
    CallUnderLimits(*limited, limited->methods()[i], args, answers, headrooms);
  }
#endif
}

}  // namespace
}  // namespace zrv::testing
