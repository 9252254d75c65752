# Cross build for Debian's armhf: 32-bit ARM with hardware floating point (ARMv7 boards, Raspberry Pi 2 and later with a 32-bit system).
#   cmake -S . -B build-armhf --toolchain cmake/toolchains/armhf.cmake
# (tools/cross.sh armhf does this, with the target's libraries).
set(CMAKE_SYSTEM_PROCESSOR arm)
set(TAV_CROSS_TRIPLET arm-linux-gnueabihf)
set(TAV_DEB_ARCHITECTURE armhf)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
