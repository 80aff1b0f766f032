// In-process fixtures that watch and refuse the plug-in's memory: the memory
// blocks' fault hook and the working buffers' fault hook are seams inside the
// plug-in, out of the host boundary's reach.
#ifndef ZRV_TESTS_SUPPORT_MEMORY_FAULTS_H_
#define ZRV_TESTS_SUPPORT_MEMORY_FAULTS_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "frame/memory_blocks.h"
#include "in_process.h"

namespace zrv::testing {

// One request a function made of the memory blocks: a new block or a resize.
struct BlockRequest {
  bool resize;
  int32_t size;
  bool operator==(const BlockRequest&) const = default;
};

// Records every block request of the test and refuses new blocks or resizes on
// demand; each test starts with nothing recorded and nothing refused.
class BlockFaultTest : public InProcessTest {
 protected:
  void SetUp() override {
    InProcessTest::SetUp();
    requests.clear();
    refuse_new = refuse_resize = false;
    SetHandleFaultHookForTesting(&RecordAndMaybeRefuse);
  }
  void TearDown() override {
    SetHandleFaultHookForTesting(nullptr);
    InProcessTest::TearDown();
  }

  static inline std::vector<BlockRequest> requests;
  static inline bool refuse_new = false;
  static inline bool refuse_resize = false;

 private:
  static bool RecordAndMaybeRefuse(bool resize, int32_t size) {
    requests.push_back({resize, size});
    return resize ? refuse_resize : refuse_new;
  }
};

// Counts working-buffer allocations and refuses the one chosen by `Refuse`.
class BufferFaultTest : public InProcessTest {
 protected:
  void SetUp() override {
    InProcessTest::SetUp();
    Refuse(0);
    SetBufferFaultHookForTesting(&RefuseChosen);
  }
  void TearDown() override {
    SetBufferFaultHookForTesting(nullptr);
    InProcessTest::TearDown();
  }

  // Refuses allocation `which`, counted from 1 from now on; 0 refuses none.
  static void Refuse(int which) {
    refused_allocation = which;
    allocations = 0;
  }

  static inline int allocations = 0;

 private:
  static bool RefuseChosen(size_t) { return ++allocations == refused_allocation; }
  static inline int refused_allocation = 0;
};

}  // namespace zrv::testing

#endif  // ZRV_TESTS_SUPPORT_MEMORY_FAULTS_H_
