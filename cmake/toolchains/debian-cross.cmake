# Shared part of the cross toolchain files: Debian's cross compiler for
# TAV_CROSS_TRIPLET, the target's libraries installed beside the machine's own
# (multiarch) or unpacked into the folder TAV_CROSS_SYSROOT, and the programs
# of the build run under qemu-user through tools/cross.sh, so that ctest runs
# the tests as it does natively. tools/cross.sh configures with these.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${TAV_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${TAV_CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${TAV_CROSS_TRIPLET})
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TAV_CROSS_SYSROOT)

set(TAV_CROSS_SYSROOT "" CACHE PATH "Folder holding the target's libraries when they are not installed beside the machine's")
if(TAV_CROSS_SYSROOT)
  # Headers and libraries of the folder first, then those the compiler knows.
  set(CMAKE_FIND_ROOT_PATH ${TAV_CROSS_SYSROOT} /usr/${TAV_CROSS_TRIPLET})
  set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
  set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
  set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
  set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
  # A library's own dependencies (ncursesw's tinfo) and the libraries its
  # link script names are found there too.
  add_link_options(-L${TAV_CROSS_SYSROOT}/usr/lib/${TAV_CROSS_TRIPLET} -L${TAV_CROSS_SYSROOT}/lib/${TAV_CROSS_TRIPLET}
                   -Wl,-rpath-link,${TAV_CROSS_SYSROOT}/usr/lib/${TAV_CROSS_TRIPLET}
                   -Wl,-rpath-link,${TAV_CROSS_SYSROOT}/lib/${TAV_CROSS_TRIPLET})
endif()

get_filename_component(_tav_source ${CMAKE_CURRENT_LIST_DIR}/../.. ABSOLUTE)
if(TAV_CROSS_SYSROOT)
  set(CMAKE_CROSSCOMPILING_EMULATOR env TAV_CROSS_SYSROOT=${TAV_CROSS_SYSROOT}
                                    ${_tav_source}/tools/cross.sh ${TAV_DEB_ARCHITECTURE} exec)
else()
  set(CMAKE_CROSSCOMPILING_EMULATOR ${_tav_source}/tools/cross.sh ${TAV_DEB_ARCHITECTURE} exec)
endif()
# The Debian package is made for the target.
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${TAV_DEB_ARCHITECTURE})
