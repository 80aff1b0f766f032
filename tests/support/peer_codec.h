// Runs a function of PHP or Node as a child process, as python_codec.h does for
// Python, for tests that hold the plug-in against those peers.
//
// The caller writes the function `f`: in PHP `function f($data) { ... }` over a
// byte string returning one, in JavaScript `function f(data) { ... }` over a Buffer
// returning a Buffer or a string (written as UTF-8). Every input goes through it
// in one run; inputs and outputs travel as length-prefixed records in files of a
// scratch directory, so any bytes pass unchanged.
#ifndef ZRV_TESTS_SUPPORT_PEER_CODEC_H_
#define ZRV_TESTS_SUPPORT_PEER_CODEC_H_

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "python_codec.h"
#include "scratch_directory.h"

namespace zrv::testing {

namespace peer_detail {

inline constexpr std::string_view kPhpFrame = R"PHP(
$in = file_get_contents($argv[1]);
$out = fopen($argv[2], 'wb');
$at = 0;
$n = strlen($in);
while ($at < $n) {
    $length = unpack('V', $in, $at)[1];
    $r = f(substr($in, $at + 4, $length));
    $at += 4 + $length;
    fwrite($out, pack('V', strlen($r)) . $r);
}
fclose($out);
)PHP";

inline constexpr std::string_view kNodeFrame = R"JS(
const fs = require('fs');
const data = fs.readFileSync(process.argv[2]);
const parts = [];
for (let at = 0; at < data.length;) {
  const n = data.readUInt32LE(at);
  const r = Buffer.from(f(data.subarray(at + 4, at + 4 + n)));
  at += 4 + n;
  const head = Buffer.alloc(4);
  head.writeUInt32LE(r.length);
  parts.push(head, r);
}
fs.writeFileSync(process.argv[3], Buffer.concat(parts));
)JS";

inline bool ProgramRuns(const char* program, const char* version_flag) {
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, 1);
      dup2(null, 2);
    }
    execlp(program, program, version_flag, static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

inline std::optional<std::vector<std::string>> RunScript(const char* program, std::string_view script_text,
                                                         const std::vector<std::string>& inputs) {
  using python_detail::TempFile;
  const ScratchDirectory dir("zrv-peer");
  const TempFile script(dir, "codec"), in(dir, "in"), out(dir, "out");
  std::string records;
  for (const std::string& input : inputs) python_detail::PutRecord(records, input);
  if (!script.Write(script_text) || !in.Write(records)) return std::nullopt;
  const pid_t child = fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    execlp(program, program, script.path().c_str(), in.path().c_str(), out.path().c_str(),
           static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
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

}  // namespace peer_detail

// Whether `php` and `node` can be run at all, for tests that skip without them.
inline bool HavePhp() { return peer_detail::ProgramRuns("php", "--version"); }
inline bool HaveNode() { return peer_detail::ProgramRuns("node", "--version"); }

// f(input) for every input, in order, or nullopt when the program cannot be run or
// fails (its message is then on the test's standard error).
inline std::optional<std::vector<std::string>> RunPhp(std::string_view function,
                                                      const std::vector<std::string>& inputs) {
  return peer_detail::RunScript("php", "<?php\n" + std::string(function) + "\n" + std::string(peer_detail::kPhpFrame),
                                inputs);
}
inline std::optional<std::vector<std::string>> RunNode(std::string_view function,
                                                       const std::vector<std::string>& inputs) {
  return peer_detail::RunScript("node", std::string(function) + "\n" + std::string(peer_detail::kNodeFrame), inputs);
}

}  // namespace zrv::testing

#endif  // ZRV_TESTS_SUPPORT_PEER_CODEC_H_
