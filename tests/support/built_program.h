// Starting a program this build made (zrv, the README's example) from a test.
//
// A cross build's programs cannot be started by exec on the build machine: CTest
// runs every test through the emulator CMake names (CMAKE_CROSSCOMPILING_EMULATOR,
// qemu-aarch64-static for the 64-bit ARM build), and a test that starts a built
// program must put the same emulator in front of it. The build passes the
// emulator's words as ZRV_TEST_EMULATOR, separated by blanks, its program as an
// absolute path; a native build passes "", and every command stays as it is.
#ifndef ZRV_TESTS_SUPPORT_BUILT_PROGRAM_H_
#define ZRV_TESTS_SUPPORT_BUILT_PROGRAM_H_

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#ifndef ZRV_TEST_EMULATOR
#define ZRV_TEST_EMULATOR ""
#endif

namespace zrv::testing {

// The emulator's words; none in a native build.
inline std::vector<std::string> EmulatorWords() {
  std::vector<std::string> words;
  std::string_view text = ZRV_TEST_EMULATOR;
  while (!text.empty()) {
    const size_t blank = text.find(' ');
    if (blank != 0) words.emplace_back(text.substr(0, blank));
    if (blank == std::string_view::npos) break;
    text.remove_prefix(blank + 1);
  }
  return words;
}

inline bool UnderEmulator() { return !EmulatorWords().empty(); }

// The command that runs the built program argv[0] with the rest of `argv` here.
inline std::vector<std::string> BuiltProgram(std::vector<std::string> argv) {
  std::vector<std::string> command = EmulatorWords();
  command.insert(command.end(), argv.begin(), argv.end());
  return command;
}

// A built program's command held ready for execv(), made before a fork so that the
// child allocates nothing.
class BuiltCommand {
 public:
  explicit BuiltCommand(std::vector<std::string> argv) : words_(BuiltProgram(std::move(argv))) {
    for (std::string& word : words_) pointers_.push_back(word.data());
    pointers_.push_back(nullptr);
  }
  BuiltCommand(const BuiltCommand&) = delete;
  BuiltCommand& operator=(const BuiltCommand&) = delete;

  const char* path() const { return pointers_[0]; }
  char* const* argv() const { return pointers_.data(); }

 private:
  std::vector<std::string> words_;
  std::vector<char*> pointers_;
};

// What goes before a built program in shell text: the emulator's words, each quoted
// and followed by a blank ("" in a native build). The words hold no quote.
inline std::string EmulatorInShell() {
  std::string text;
  for (const std::string& word : EmulatorWords()) text += "'" + word + "' ";
  return text;
}

}  // namespace zrv::testing

#endif  // ZRV_TESTS_SUPPORT_BUILT_PROGRAM_H_
