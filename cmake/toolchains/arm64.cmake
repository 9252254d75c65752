# Cross build for Debian's arm64: 64-bit ARM (Raspberry Pi 3, 4 and 5 with a 64-bit system, and other ARMv8 boards).
#   cmake -S . -B build-arm64 --toolchain cmake/toolchains/arm64.cmake
# (tools/cross.sh arm64 does this, with the target's libraries).
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(TAV_CROSS_TRIPLET aarch64-linux-gnu)
set(TAV_DEB_ARCHITECTURE arm64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
