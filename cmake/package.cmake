# The Debian package, made by cpack -G DEB in the build directory: the
# command, its manual pages and the library, under the project's version.
set(TARNWICK_MAINTAINER "tarnwick developers <tarnwick@example.org>"
  CACHE STRING "Maintainer field of the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarnwick)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "tarnwick developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "turn any file into lines of printable text, and back")
set(CPACK_PACKAGE_DESCRIPTION
  "tarnwick encodes any file as lines of printable text, a uuencode variant with
a checksum character on every line and a size line, and decodes such text back
into the file. The decoder finds every section among other text, checks every
line and each file's size, and also reads classic uuencode text.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TARNWICK_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
if(NOT CMAKE_CROSSCOMPILING)
  # dpkg's architecture; dependencies from the binary's shared libraries
  # (dpkg-shlibdeps, in dpkg-dev).
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  # Debian's name for the target processor, where it differs.
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${CMAKE_SYSTEM_PROCESSOR})
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^i[3-6]86$")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE i386)
  elseif(CMAKE_SYSTEM_PROCESSOR STREQUAL x86_64)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
  elseif(CMAKE_SYSTEM_PROCESSOR STREQUAL aarch64)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^arm")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE armhf)
  endif()
  # dpkg-shlibdeps would find the target's libraries only as Debian's cross
  # packages (libc6-ARCH-cross, ...), which are no dependency on the target.
  # Their shlibs files name the target's packages: those of the three
  # libraries that every C++ program of this toolchain needs.
  set(depends)
  foreach(package libc6 libgcc-s1 libstdc++6)
    set(shlibs /var/lib/dpkg/info/${package}-${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}-cross.shlibs)
    if(NOT EXISTS ${shlibs})
      message(FATAL_ERROR "${shlibs} not found: a cross build needs Debian's cross toolchain")
    endif()
    file(STRINGS ${shlibs} entry REGEX "^lib(c|gcc_s|stdc\\+\\+) [0-9]+ ")
    # "libc 6 libc6:arm64 (>= 2.36)" gives "libc6 (>= 2.36)".
    string(REGEX REPLACE "^[^ ]+ [^ ]+ ([^: ]+)(:[^ ]+)?" "\\1" entry "${entry}")
    list(APPEND depends "${entry}")
  endforeach()
  list(JOIN depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
endif()
include(CPack)
