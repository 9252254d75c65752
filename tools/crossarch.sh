# The machines the program is built for besides this one, read by
# tools/cross.sh and tools/deps.sh: `cross_arch ARCH` sets `triplet` (the
# GNU name of the target, its compiler's prefix) and `qemu` (the emulator
# that runs its programs: qemu-user, or Wine for Windows); it fails for an
# architecture not built for.
cross_arch() {
  case "$1" in
    arm64) triplet=aarch64-linux-gnu qemu=qemu-aarch64 ;;
    armhf) triplet=arm-linux-gnueabihf qemu=qemu-arm ;;
    s390x) triplet=s390x-linux-gnu qemu=qemu-s390x ;;
    windows) triplet=x86_64-w64-mingw32 qemu=wine64 ;;
    *) return 1 ;;
  esac
}
