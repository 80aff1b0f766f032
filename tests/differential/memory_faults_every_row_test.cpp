// Every row of the table, called in-process with large arguments while the
// plug-in's memory is refused one allocation at a time: the first, the middle and
// the last of those the call makes (memory blocks, their resizes and working
// buffers, counted as one sequence). This is the memory-pressure test that runs
// under AddressSanitizer, where an address-space limit cannot be used; the
// boundary tests beside it add the limit itself and the host's own failures.
// Each refusal must give the row's failure result and leave the host's references
// where they were.
#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "frame/memory_blocks.h"
#include "in_process.h"
#include "in_process_rows.h"
#include "memory_pressure_cases.h"

namespace zrv::testing {
namespace {

// Counts every allocation of the plug-in and refuses the chosen one, or (memory
// running out) the chosen one and every one after it.
struct AllocationFaults {
  static inline int count = 0;
  static inline int refused = 0;  // 0 refuses none
  static inline bool exhausted = false;

  static bool Next() {
    ++count;
    return refused > 0 && (exhausted ? count >= refused : count == refused);
  }
  static bool Block(bool, int32_t) { return Next(); }
  static bool Buffer(size_t) { return Next(); }
  static void Reset(int refuse, bool from_then_on = false) {
    count = 0;
    refused = refuse;
    exhausted = from_then_on;
  }
};

class MemoryFaultsEveryRowTest : public InProcessTest {
 protected:
  void SetUp() override {
    InProcessTest::SetUp();
    SetHandleFaultHookForTesting(&AllocationFaults::Block);
    SetBufferFaultHookForTesting(&AllocationFaults::Buffer);
  }
  void TearDown() override {
    SetHandleFaultHookForTesting(nullptr);
    SetBufferFaultHookForTesting(nullptr);
    ReleaseCachedWorkingMemory();
    InProcessTest::TearDown();
  }

  // A call that must leave the references where they were, plus its result.
  static host::CallResult Checked(const InProcessRow& row, const std::vector<host::Value>& args) {
    const int64_t before = host::Runtime::LiveReferences();
    host::CallResult result = CallInProcess(row, args);
    const auto* s = std::get_if<host::StringRef>(&result.value);
    EXPECT_EQ(host::Runtime::LiveReferences(), before + ((s != nullptr && !s->is_nil()) ? 1 : 0))
        << "a leak or a double release";
    return result;
  }

  enum class Chosen { kFirstMiddleLast, kEvery };

  // Refuses, in turn, the first, the middle and the last allocation (or every
  // one) of a large call of every row, alone or with every allocation after it
  // (`exhausted`), with `extra` set up around each refused call.
  void RefuseAcrossEveryRow(size_t bytes, Chosen which, bool exhausted,
                            const std::function<void()>& extra = [] {}) {
    for (const InProcessRow& row : InProcessRows()) {
      for (uint32_t encoding : {EncodingUTF8, EncodingUTF16}) {
        SCOPED_TRACE("row " + std::to_string(row.row) + " with " + host::EncodingName(encoding) +
                     " strings: " + row.definition->declaration);
        RefuseInRow(row, LargeArguments(row.row, row.declaration, bytes, 3000, encoding), encoding, which,
                    exhausted, extra);
      }
    }
  }

  void RefuseInRow(const InProcessRow& row, const std::vector<host::Value>& args, uint32_t encoding,
                   Chosen which_ones, bool exhausted, const std::function<void()>& extra) {
    AllocationFaults::Reset(0);
    const PressureAnswers answers =
        AnswersFor(row.row, args, [&](const std::vector<host::Value>& a) { return Checked(row, a); });
    AllocationFaults::Reset(0);
    Checked(row, args);
    const int allocations = AllocationFaults::count;
    std::set<int> chosen;
    if (allocations > 0) chosen = {1, (allocations + 1) / 2, allocations};
    if (which_ones == Chosen::kEvery) {
      for (int k = 1; k <= allocations; ++k) chosen.insert(k);
    }
    std::string outcomes;
    for (int which : chosen) {
      SCOPED_TRACE("allocation " + std::to_string(which) + " of " + std::to_string(allocations) + " refused");
      AllocationFaults::Reset(which, exhausted);
      extra();
      const host::CallResult result = Checked(row, args);
      host::Runtime::HealAllEntries();
      AllocationFaults::Reset(0);
      const PressureOutcome outcome = ExpectFailureResult(answers, result);
      // With every later allocation refused as well, no second try can give the
      // whole result.
      if (exhausted) {
        EXPECT_NE(outcome, PressureOutcome::kOrdinary) << "a result although memory ran out";
      }
      std::ostringstream line;
      line << " " << which << ": " << OutcomeName(outcome) << ";";
      outcomes += line.str();
    }
    if (allocations > 0) {
      std::cout << "[  memory  ] row " << row.row << " (" << host::EncodingName(encoding) << "), " << allocations
                << " allocations;" << outcomes << "\n";
    }
  }
};

// Large enough that the blocks grow many times and the working buffers come from
// mappings of their own; small enough for a sanitizer build.
constexpr size_t kLargeBytes = size_t{3} << 20;

// One allocation refused: a row may take a smaller block or another way that
// needs less, but what it answers is its result or its failure result.
TEST_F(MemoryFaultsEveryRowTest, FirstMiddleOrLastAllocationRefused) {
  RefuseAcrossEveryRow(kLargeBytes, Chosen::kFirstMiddleLast, false);
}

// Calls small enough to refuse each of their allocations in turn: every growth
// of a block, not only the first and the last.
TEST_F(MemoryFaultsEveryRowTest, EachAllocationOfSmallerCallsRefused) {
  RefuseAcrossEveryRow(size_t{20} << 10, Chosen::kEvery, false);
}

// Memory running out at the first, the middle or the last allocation: every
// later one is refused too, so no second try can succeed.
TEST_F(MemoryFaultsEveryRowTest, MemoryRunsOutAtFirstMiddleOrLastAllocation) {
  RefuseAcrossEveryRow(kLargeBytes, Chosen::kFirstMiddleLast, true);
}

// The same, with the host unable to make the exception object either: the two
// similarity measures must still give their value, with nothing raised.
TEST_F(MemoryFaultsEveryRowTest, MemoryRunsOutWithoutExceptionObjects) {
  RefuseAcrossEveryRow(size_t{64} << 10, Chosen::kFirstMiddleLast, true,
                       [] { host::Runtime::FailEntry("PluginNewInstance"); });
}

}  // namespace
}  // namespace zrv::testing
