# Packages: `cpack` in a build folder makes a Debian package and a .tar.gz of the
# installed tree (a .zip on Windows). Both hold what `cmake --install` installs
# (zrv, the plug-in, the host library with its headers, CMake package and
# pkg-config file, the man page and the bash completion) and the documents below.

set(ZRV_DOC_DIR "${CMAKE_INSTALL_DATADIR}/doc/zrv-strings")
install(FILES LICENSE CHANGELOG.md README.md DESTINATION "${ZRV_DOC_DIR}")

# Debian wants its own two documents beside them: the licence in the form its tools
# read, and a changelog in its own format, compressed without a timestamp (gzip -n)
# so that the package is the same whenever it is built. Other packages carry them
# too: they say the same as LICENSE and CHANGELOG.md.
set(ZRV_DEBIAN_DOC "${PROJECT_BINARY_DIR}/debian-doc")
configure_file(cmake/packaging/copyright.in "${ZRV_DEBIAN_DOC}/copyright" @ONLY)
configure_file(cmake/packaging/changelog.Debian.in "${ZRV_DEBIAN_DOC}/changelog" @ONLY)
execute_process(COMMAND gzip -9nf "${ZRV_DEBIAN_DOC}/changelog" RESULT_VARIABLE zrv_gzip_status)
if(NOT zrv_gzip_status EQUAL 0)
  message(FATAL_ERROR "gzip could not compress the Debian changelog")
endif()
install(FILES "${ZRV_DEBIAN_DOC}/copyright" "${ZRV_DEBIAN_DOC}/changelog.gz" DESTINATION "${ZRV_DOC_DIR}")

set(CPACK_PACKAGE_NAME "zrv-strings")
set(CPACK_PACKAGE_VENDOR "The zrv-strings authors")
set(CPACK_PACKAGE_CONTACT "zrv-strings maintainers <maintainers@zrv-strings.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "string functions plug-in for a scripting host, with the zrv tool")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "zrv-strings gives the programs of a scripting host string functions: HTML\n"
  "entities and tag removal, Windows-1252 and ISO 8859-1, byte-order marks,\n"
  "MySQL escapes, quoted-printable, URL and hex codecs, bitwise and byte-string\n"
  "operations, number formatting and similarity measures. The package holds the\n"
  "plug-in, the zrv command that loads it and calls any of its functions, and a\n"
  "small host library for C++ programs that do the same.")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "zrv-strings")
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/")

if(WIN32)
  set(CPACK_GENERATOR "ZIP")
else()
  set(CPACK_GENERATOR "DEB;TGZ")
endif()

# Debian: the package's architecture from dpkg, the libraries it needs from
# dpkg-shlibdeps (ICU and libffi among them), and the development packages a C++
# program needs to build against the host library recommended.
# A cross build names its own architecture, not the build machine's.
if(CMAKE_LIBRARY_ARCHITECTURE STREQUAL "i386-linux-gnu")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "i386")
elseif(CMAKE_LIBRARY_ARCHITECTURE STREQUAL "aarch64-linux-gnu")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "arm64")
endif()
set(CPACK_SYSTEM_NAME "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}")
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libicu-dev, libffi-dev, pkgconf | pkg-config")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://zrv-strings.invalid/")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
