// Runs a PHP function as a child process, for tests that hold the plug-in against
// PHP's own string functions; the same records as python_codec.h travel through
// temporary files.
//
// The caller writes a PHP function `f(string $data): string`; every input goes
// through it in one run of php and the outputs come back in order.
#ifndef ZRV_TESTS_SUPPORT_PHP_CODEC_H_
#define ZRV_TESTS_SUPPORT_PHP_CODEC_H_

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

namespace php_detail {

inline constexpr std::string_view kFrame = R"PHP(
$in = file_get_contents($argv[1]);
$sink = fopen($argv[2], 'wb');
$at = 0;
$length = strlen($in);
while ($at < $length) {
    $n = unpack('V', substr($in, $at, 4))[1];
    $out = f(substr($in, $at + 4, $n));
    $at += 4 + $n;
    fwrite($sink, pack('V', strlen($out)) . $out);
}
fclose($sink);
)PHP";

}  // namespace php_detail

// Whether `php` can be run at all: tests that need it skip without it.
inline bool PhpIsThere() {
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    execlp("php", "php", "-n", "-r", "exit(0);", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// f(input) for every input, in order, or nullopt when php cannot be run or fails.
// php runs with its default settings (-n: no php.ini), mbstring loaded where the
// build has it as a module.
inline std::optional<std::vector<std::string>> RunPhp(std::string_view function,
                                                      const std::vector<std::string>& inputs) {
  using python_detail::TempFile;
  const ScratchDirectory dir("zrv-php");
  const TempFile script(dir, "codec.php"), in(dir, "in"), out(dir, "out");
  std::string records;
  for (const std::string& input : inputs) python_detail::PutRecord(records, input);
  if (!script.Write("<?php\n" + std::string(function) + "\n" + std::string(php_detail::kFrame)) ||
      !in.Write(records)) {
    return std::nullopt;
  }
  const pid_t child = fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    execlp("php", "php", script.path().c_str(), in.path().c_str(), out.path().c_str(), static_cast<char*>(nullptr));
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

#endif  // ZRV_TESTS_SUPPORT_PHP_CODEC_H_
