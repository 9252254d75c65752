# Cross build for 64-bit Windows with Debian's mingw-w64 (the POSIX threads
# flavour, whose C++ library has std::thread and std::mutex):
#   cmake -S . -B build-windows --toolchain cmake/toolchains/windows.cmake
# (tools/cross.sh windows does this, with GoogleTest built for the target).
# The programs are linked statically: they import only Windows' own DLLs.
# The build's programs run under Wine through tools/cross.sh, so that ctest
# runs the tests as it does natively.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TAV_CROSS_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TAV_CROSS_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TAV_CROSS_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TAV_CROSS_TRIPLET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${TAV_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
# The C and C++ run-time and the threads library inside the program.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# Unicode: the wide Win32 calls are the ones named without a suffix.
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
# GCC keeps Windows' stack aligned to 16 bytes only, yet may spill 32-byte
# vectors (the AVX2 kernel's) with aligned moves: the assembler makes every
# such move an unaligned one, which is as fast on aligned data.
add_compile_options(-Wa,-muse-unaligned-vector-move)
# The C library's reentrant time functions (localtime_r) by their POSIX names.
add_compile_definitions(_POSIX_THREAD_SAFE_FUNCTIONS=200112L)

get_filename_component(_tav_source ${CMAKE_CURRENT_LIST_DIR}/../.. ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${_tav_source}/tools/cross.sh windows exec)
