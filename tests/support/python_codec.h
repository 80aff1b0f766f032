// Runs a codec of Python's standard library as a child process, for tests that
// hold the plug-in against an implementation of its own.
//
// The caller writes a Python function `f(data: bytes) -> bytes`; every input goes
// through it in one run of python3 and the outputs come back in order. Inputs and
// outputs travel as length-prefixed records in temporary files, so any bytes pass
// unchanged and no shell quoting is involved.
#ifndef ZRV_TESTS_SUPPORT_PYTHON_CODEC_H_
#define ZRV_TESTS_SUPPORT_PYTHON_CODEC_H_

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "scratch_directory.h"

namespace zrv::testing {

namespace python_detail {

inline void PutRecord(std::string& out, std::string_view bytes) {
  const auto n = static_cast<uint32_t>(bytes.size());
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((n >> shift) & 0xFF));
  out.append(bytes);
}

// A file named `name` in `dir`; it goes when the directory does.
class TempFile {
 public:
  TempFile(const ScratchDirectory& dir, std::string_view name) : path_((dir / name).string()) {}
  const std::string& path() const { return path_; }
  bool Write(std::string_view bytes) const {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
  }
  std::string Read() const {
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::string path_;
};

// The frame around the caller's function: records in, records out.
inline constexpr std::string_view kFrame = R"PY(
import sys

def _records(data):
    at = 0
    while at < len(data):
        n = int.from_bytes(data[at:at + 4], 'little')
        yield data[at + 4:at + 4 + n]
        at += 4 + n

with open(sys.argv[1], 'rb') as source:
    _inputs = source.read()
with open(sys.argv[2], 'wb') as sink:
    for _data in _records(_inputs):
        _out = f(_data)
        sink.write(len(_out).to_bytes(4, 'little'))
        sink.write(_out)
)PY";

}  // namespace python_detail

// f(input) for every input, in order, or nullopt when python3 cannot be run or
// the function raises (Python's message is then on the test's standard error).
inline std::optional<std::vector<std::string>> RunPython(std::string_view function,
                                                         const std::vector<std::string>& inputs) {
  using python_detail::TempFile;
  const ScratchDirectory dir("zrv-python");
  const TempFile script(dir, "codec.py"), in(dir, "in"), out(dir, "out");
  std::string records;
  for (const std::string& input : inputs) python_detail::PutRecord(records, input);
  if (!script.Write(std::string(function) + "\n" + std::string(python_detail::kFrame)) || !in.Write(records)) {
    return std::nullopt;
  }

  const pid_t child = fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    execlp("python3", "python3", "-I", script.path().c_str(), in.path().c_str(), out.path().c_str(),
           static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return std::nullopt;
  }

  const std::string data = out.Read();
  std::vector<std::string> outputs;
  size_t at = 0;
  while (at + 4 <= data.size()) {
    uint32_t n = 0;
    for (int k = 3; k >= 0; --k) n = (n << 8) | static_cast<unsigned char>(data[at + static_cast<size_t>(k)]);
    at += 4;
    if (n > data.size() - at) return std::nullopt;
    outputs.emplace_back(data.substr(at, n));
    at += n;
  }
  if (at != data.size() || outputs.size() != inputs.size()) return std::nullopt;
  return outputs;
}

}  // namespace zrv::testing

#endif  // ZRV_TESTS_SUPPORT_PYTHON_CODEC_H_
