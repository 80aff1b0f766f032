// Running a program as a subprocess and splitting a documented command line as
// the shell would, for the tests that run zrv's documentation.
#ifndef ZRV_TESTS_CLI_COMMAND_LINE_H_
#define ZRV_TESTS_CLI_COMMAND_LINE_H_

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell_words.h"

namespace zrv::testing {

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

inline std::string ReadBack(FILE* file) {
  std::string text;
  std::rewind(file);
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
  std::fclose(file);
  return text;
}

// Runs argv[0] with `argv` (no shell, no PATH search), standard input holding
// `input`, and collects what it wrote. The files are anonymous temporary files,
// gone when closed.
inline Outcome RunProgram(std::vector<std::string> argv_text, std::string_view input = {}) {
  Outcome outcome;
  FILE* in = std::tmpfile();
  FILE* out = std::tmpfile();
  FILE* err = std::tmpfile();
  if (in == nullptr || out == nullptr || err == nullptr) {
    ADD_FAILURE() << "no temporary files";
    return outcome;
  }
  if ((!input.empty() && std::fwrite(input.data(), 1, input.size(), in) != input.size()) ||
      std::fflush(in) != 0) {
    ADD_FAILURE() << "cannot write the input";
  }
  std::rewind(in);
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fileno(in), 0);
    dup2(fileno(out), 1);
    dup2(fileno(err), 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) {
    ADD_FAILURE() << argv_text[0] << " could not be run";
  } else {
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  std::fclose(in);
  outcome.out = ReadBack(out);
  outcome.err = ReadBack(err);
  return outcome;
}

}  // namespace zrv::testing

#endif  // ZRV_TESTS_CLI_COMMAND_LINE_H_
