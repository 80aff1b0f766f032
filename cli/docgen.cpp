// zrv_docgen: writes what the build makes of doc/zrv.md, the source zrv carries.
//   zrv_docgen man VERSION FILE   the man page zrv(1), into FILE
//   zrv_docgen readme FILE        FILE (README.md) with its copy of the function
//                                 reference rewritten; untouched when it is current
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "help.h"

namespace {

bool WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  using zrv::cli::Reference;
  try {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "man" && argc == 4) {
      if (WriteFile(argv[3], zrv::cli::ManPage(Reference::Embedded(), argv[2]))) return 0;
      std::cerr << "zrv_docgen: cannot write " << argv[3] << "\n";
      return 1;
    }
    if (command == "readme" && argc == 3) {
      std::ifstream in(argv[2], std::ios::binary);
      std::ostringstream text;
      if (in.is_open()) text << in.rdbuf();
      if (!in.is_open() || in.bad()) {
        std::cerr << "zrv_docgen: cannot read " << argv[2] << "\n";
        return 1;
      }
      const std::string updated =
          zrv::cli::ReplaceReadmeReference(text.str(), Reference::Embedded());
      if (updated == text.str()) return 0;
      if (WriteFile(argv[2], updated)) return 0;
      std::cerr << "zrv_docgen: cannot write " << argv[2] << "\n";
      return 1;
    }
  } catch (const std::exception& e) {
    std::cerr << "zrv_docgen: " << e.what() << "\n";
    return 1;
  }
  std::cerr << "usage: zrv_docgen man VERSION FILE | zrv_docgen readme FILE\n";
  return 2;
}
