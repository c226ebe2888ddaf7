# The toolchain for every cross build: Debian's cross compilers for a GNU
# target triplet, libraries from that target's root, and the programs run
# under qemu user emulation unless the host runs them itself (i686 on
# x86-64).
#
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/cross.cmake \
#     -DTARNWICK_TARGET=aarch64-linux-gnu [-DTARNWICK_TARGET_PREFIX=DIR]
#
# TARNWICK_TARGET: the triplet, e.g. aarch64-linux-gnu, s390x-linux-gnu,
#   i686-linux-gnu, arm-linux-gnueabihf (package g++-TRIPLET).
# TARNWICK_TARGET_PREFIX: where libraries built for the target were
#   installed (GoogleTest, for the tests).

# try_compile projects read this file again and need the same settings.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TARNWICK_TARGET TARNWICK_TARGET_PREFIX)
if(NOT TARNWICK_TARGET)
  message(FATAL_ERROR "cross.cmake needs -DTARNWICK_TARGET=TRIPLET, e.g. aarch64-linux-gnu")
endif()

set(CMAKE_SYSTEM_NAME Linux)
string(REGEX MATCH "^[^-]+" CMAKE_SYSTEM_PROCESSOR "${TARNWICK_TARGET}")
set(CMAKE_C_COMPILER ${TARNWICK_TARGET}-gcc)
set(CMAKE_CXX_COMPILER ${TARNWICK_TARGET}-g++)

# Headers, libraries and packages of the target only; programs of the host.
set(CMAKE_FIND_ROOT_PATH /usr/${TARNWICK_TARGET} ${TARNWICK_TARGET_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# qemu's name for the processor, where it differs from the triplet's.
set(qemu_cpu ${CMAKE_SYSTEM_PROCESSOR})
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^i[3-6]86$")
  set(qemu_cpu i386)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^arm")
  set(qemu_cpu arm)
endif()

# The host runs the target's programs itself when it has the same
# processor, or for i686 on x86-64 (with the 32-bit loader and libraries of
# Debian's libc6-i386 and lib32stdc++6); otherwise qemu runs them.
if(NOT (CMAKE_HOST_SYSTEM_PROCESSOR STREQUAL qemu_cpu OR
        (CMAKE_HOST_SYSTEM_PROCESSOR STREQUAL x86_64 AND qemu_cpu STREQUAL i386)))
  find_program(TARNWICK_QEMU qemu-${qemu_cpu})
  if(NOT TARNWICK_QEMU)
    message(FATAL_ERROR "qemu-${qemu_cpu} not found (Debian package qemu-user)")
  endif()
  # -L: the target's dynamic loader and shared libraries.
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TARNWICK_QEMU} -L /usr/${TARNWICK_TARGET})
endif()
