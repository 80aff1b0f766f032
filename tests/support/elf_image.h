// Reading a library image the tests cut short or spoil on purpose.
#ifndef ZRV_TESTS_SUPPORT_ELF_IMAGE_H_
#define ZRV_TESTS_SUPPORT_ELF_IMAGE_H_

#include <link.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

namespace zrv::testing {

// Where the last loadable segment of the library image `elf` ends in the file.
inline size_t LoadableEnd(const std::string& elf) {
  ElfW(Ehdr) header;
  std::memcpy(&header, elf.data(), sizeof header);
  size_t end = 0;
  for (size_t i = 0; i < header.e_phnum; ++i) {
    ElfW(Phdr) segment;
    std::memcpy(&segment, elf.data() + header.e_phoff + i * sizeof segment, sizeof segment);
    if (segment.p_type == PT_LOAD) end = std::max<size_t>(end, segment.p_offset + segment.p_filesz);
  }
  return end;
}

}  // namespace zrv::testing

#endif  // ZRV_TESTS_SUPPORT_ELF_IMAGE_H_
