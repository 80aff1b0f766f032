// A program run as a child of the test, with its standard output and standard error
// in files, so that nothing depends on how much it writes and the test sees what a
// script would: the bytes, the exit status and the peak memory.
#ifndef ZRV_TESTS_SUPPORT_CHILD_PROCESS_H_
#define ZRV_TESTS_SUPPORT_CHILD_PROCESS_H_

#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "built_program.h"

namespace zrv::testing {

struct ChildOptions {
  std::string stdin_path = "/dev/null";
  // Environment variables set (a value) or unset (nullopt) in the child only.
  std::vector<std::pair<std::string, std::optional<std::string>>> environment;
  // A limit on the child's address space, in bytes.
  std::optional<uint64_t> address_space;
  // Whether the standard output is read back; a test of a large output only wants
  // its size.
  bool read_output = true;
};

struct ChildOutcome {
  int status = -1;  // the exit status, or 128 + the signal that ended the child
  std::string out;  // empty unless read_output
  std::string err;
  uint64_t out_bytes = 0;
  int64_t peak_bytes = 0;  // the child's peak resident memory
};

// RunChild()
//
// Runs `argv` (argv[0] a path, or a name looked up on the PATH) with its output in
// `dir`/child.out and `dir`/child.err. A program this build made is started through
// BuiltProgram(), so that a cross build runs it under its emulator. A child that cannot be started exits 127
// (126 when its files cannot be opened).
inline ChildOutcome RunChild(const std::vector<std::string>& argv, const std::filesystem::path& dir,
                             const ChildOptions& options = {}) {
  const std::string out_path = (dir / "child.out").string();
  const std::string err_path = (dir / "child.err").string();
  std::vector<std::string> words = argv;
  std::vector<char*> pointers;
  for (std::string& w : words) pointers.push_back(w.data());
  pointers.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    for (const auto& [name, value] : options.environment) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
    if (options.address_space) {
      const rlimit limit{*options.address_space, *options.address_space};
      setrlimit(RLIMIT_AS, &limit);
    }
    const int in = open(options.stdin_path.c_str(), O_RDONLY);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execvp(pointers[0], pointers.data());
    _exit(127);
  }
  ChildOutcome outcome;
  int status = 0;
  struct rusage usage {};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return outcome;
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  outcome.peak_bytes = int64_t{usage.ru_maxrss} * 1024;
  const auto read = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  outcome.out_bytes = std::filesystem::file_size(out_path);
  if (options.read_output) outcome.out = read(out_path);
  outcome.err = read(err_path);
  return outcome;
}

}  // namespace zrv::testing

#endif  // ZRV_TESTS_SUPPORT_CHILD_PROCESS_H_
