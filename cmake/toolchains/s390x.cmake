# Cross build for Debian's s390x: IBM Z (64-bit, big-endian).
#   cmake -S . -B build-s390x --toolchain cmake/toolchains/s390x.cmake
# (tools/cross.sh s390x does this, with the target's libraries).
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(TAV_CROSS_TRIPLET s390x-linux-gnu)
set(TAV_DEB_ARCHITECTURE s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
