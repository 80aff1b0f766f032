// What every fuzz target needs: the built plug-in loaded into the stand-in host,
// calls that check the host's reference count, and a failure report that prints
// the input in hex before the process aborts.
#ifndef ZRV_FUZZ_SUPPORT_FUZZ_SUPPORT_H_
#define ZRV_FUZZ_SUPPORT_FUZZ_SUPPORT_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host.h"

namespace zrv::fuzz {

// Names the input being run, for the failure report, while it is in scope.
class CurrentInput {
 public:
  CurrentInput(const uint8_t* data, size_t size);
  ~CurrentInput();
  CurrentInput(const CurrentInput&) = delete;
  CurrentInput& operator=(const CurrentInput&) = delete;
};

// Prints `what` and the current input in hex to stderr, then aborts.
[[noreturn]] void Fail(const std::string& what);

// A host string holding `bytes`, tagged EncodingNone.
host::Value Raw(std::string_view bytes);

// Calls `name` through the host with `args` and returns its string result, nullopt
// for nil. Fails when the call raised, returned no string, returned an empty string
// in place of nil, or left the host's reference count anywhere but one above where
// it was for a string result (a leak or a double release).
std::optional<std::string> CallString(std::string_view name, const std::vector<host::Value>& args);

// Calls `name` through the host with `args` and returns its integer or boolean
// result. Fails when the call raised, returned another type or changed the host's
// reference count.
int32_t CallInteger(std::string_view name, const std::vector<host::Value>& args);
bool CallBoolean(std::string_view name, const std::vector<host::Value>& args);

// Fails unless `got` equals `want`, where an empty `want` stands for nil.
void ExpectSame(std::string_view what, const std::optional<std::string>& got, const std::string& want);

}  // namespace zrv::fuzz

#endif  // ZRV_FUZZ_SUPPORT_FUZZ_SUPPORT_H_
