// Where zrv writes its results: standard output, or the file named by -o.
//
// A regular file named by -o (or one that does not exist yet) is written as a
// nameless file in its folder and put in place only when the run commits it, so an
// input read from the same file is never truncated under zrv, a failed run leaves
// the file as it was, and no partial file is left behind however zrv ends. Anything
// else (a device such as /dev/null, a FIFO, a file system that cannot hold
// nameless files) is opened and written directly.
#ifndef ZRV_CLI_OUTPUT_H_
#define ZRV_CLI_OUTPUT_H_

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace zrv::cli {

// A write that failed. `error` is the errno value; EPIPE (the reader has gone) is
// the one failure zrv keeps quiet about.
struct OutputFailed {
  int error;
  std::string where;  // "" for standard output, else the -o file's name
};

// The -o file cannot be opened or put in place.
struct OutputUnavailable {
  std::string message;
};

class Output {
 public:
  Output() = default;
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  ~Output();

  // Sends the output to `path` from Open() on, instead of standard output.
  void SetPath(std::string path) { path_ = std::move(path); }
  // Opens the -o file, if there is one; a no-op for standard output and when open
  // already. Throws OutputUnavailable.
  void Open();
  // Whether the output is a terminal, where a string result ends with a newline.
  bool terminal() const;

  // Throw OutputFailed.
  void Write(std::string_view text);
  void Flush();
  // Flushes and puts the -o file in place; without this, a nameless file is
  // dropped when the Output goes. Throws OutputFailed or OutputUnavailable.
  void Commit();

 private:
  [[noreturn]] void Fail() const;

  std::optional<std::string> path_;
  std::FILE* stream_ = nullptr;  // the -o file once open; standard output otherwise
  bool nameless_ = false;        // stream_ is a file with no name yet
};

}  // namespace zrv::cli

#endif  // ZRV_CLI_OUTPUT_H_
