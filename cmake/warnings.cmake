# The compiler's warnings as an interface target, tav_warnings: the main
# build and the tests built natively beside the Windows build both take it.
# Errors when TAV_WERROR is on.
add_library(tav_warnings INTERFACE)
target_compile_options(tav_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wconversion
                                              -Wsign-conversion)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # GCC 12 reports impossible overlaps inside std::string at -O2 (its bug 105329).
  target_compile_options(tav_warnings INTERFACE -Wno-restrict)
endif()
if(TAV_WERROR)
  target_compile_options(tav_warnings INTERFACE -Werror)
endif()
