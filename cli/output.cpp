#include "output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "arguments.h"

namespace zrv::cli {
namespace {

std::string Folder(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

Output::~Output() {
  if (stream_ != nullptr) std::fclose(stream_);  // a nameless file goes with it
}

void Output::Open() {
  if (!path_ || stream_ != nullptr) return;
  const std::string& path = *path_;
  struct stat existing {};
  const bool exists = stat(path.c_str(), &existing) == 0;
  if (!exists || S_ISREG(existing.st_mode)) {
    const int fd = open(Folder(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0) {
      // The file that replaces another keeps that one's permissions.
      if (exists) fchmod(fd, existing.st_mode & 07777);
      stream_ = fdopen(fd, "wb");
      if (stream_ == nullptr) close(fd);
      nameless_ = stream_ != nullptr;
    }
  }
  // Not a regular file, or a folder where nameless files cannot be made: written
  // in place.
  if (stream_ == nullptr) stream_ = std::fopen(path.c_str(), "wb");
  if (stream_ == nullptr) {
    throw OutputUnavailable{"cannot write " + QuoteForMessage(path) + ": " + std::strerror(errno)};
  }
}

bool Output::terminal() const {
  // An -o file not opened yet is taken for what it almost always is: no terminal.
  if (path_) return stream_ != nullptr && isatty(fileno(stream_)) == 1;
  return isatty(STDOUT_FILENO) == 1;
}

void Output::Fail() const { throw OutputFailed{errno, path_.value_or("")}; }

void Output::Write(std::string_view text) {
  if (text.empty()) return;
  std::FILE* f = stream_ != nullptr ? stream_ : stdout;
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), f) != text.size()) Fail();
}

void Output::Flush() {
  errno = 0;
  if (std::fflush(stream_ != nullptr ? stream_ : stdout) != 0) Fail();
}

void Output::Commit() {
  Flush();
  if (stream_ == nullptr) return;
  if (nameless_) {
    // A nameless file takes a name of its own beside the target first: linkat
    // cannot replace a file that exists, rename can, and does so in one step.
    const std::string& path = *path_;
    const std::string fd_path = "/proc/self/fd/" + std::to_string(fileno(stream_));
    const std::string temporary = path + ".zrv-" + std::to_string(getpid());
    unlink(temporary.c_str());
    if (linkat(AT_FDCWD, fd_path.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) != 0 ||
        rename(temporary.c_str(), path.c_str()) != 0) {
      const int error = errno;
      unlink(temporary.c_str());
      throw OutputUnavailable{"cannot write " + QuoteForMessage(path) + ": " + std::strerror(error)};
    }
    nameless_ = false;
  }
  std::FILE* f = stream_;
  stream_ = nullptr;
  errno = 0;
  if (std::fclose(f) != 0) Fail();
}

}  // namespace zrv::cli
