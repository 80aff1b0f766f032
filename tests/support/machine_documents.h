// Real documents of this machine, for differential tests: the licence texts under
// /usr/share/common-licenses and the HTML pages under /usr/share/doc, in path order.
#ifndef ZRV_TESTS_SUPPORT_MACHINE_DOCUMENTS_H_
#define ZRV_TESTS_SUPPORT_MACHINE_DOCUMENTS_H_

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace zrv::testing {

// The documents' bytes, whole files up to `budget` bytes in all (a file that would
// pass it is left out); empty on a machine without them.
inline std::vector<std::string> MachineDocuments(size_t budget) {
  namespace fs = std::filesystem;
  std::vector<fs::path> paths;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/usr/share/common-licenses", error)) {
    if (entry.is_regular_file(error)) paths.push_back(entry.path());
  }
  for (auto it = fs::recursive_directory_iterator("/usr/share/doc", fs::directory_options::skip_permission_denied,
                                                  error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (it->path().extension() == ".html" && it->is_regular_file(error)) paths.push_back(it->path());
  }
  std::sort(paths.begin(), paths.end());
  std::vector<std::string> documents;
  size_t total = 0;
  for (const fs::path& path : paths) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty() || total + bytes.size() > budget) continue;
    total += bytes.size();
    documents.push_back(std::move(bytes));
  }
  return documents;
}

}  // namespace zrv::testing

#endif  // ZRV_TESTS_SUPPORT_MACHINE_DOCUMENTS_H_
