# The tests of the Windows build (tests/CMakeLists.txt includes this instead
# of its own programs when the target is Windows), run under Wine by
# tools/cross.sh windows. The unit tests of every layer run there, with the
# Windows file backend's own (core/windowsfs_test.cpp) in place of the POSIX
# one's. The test sources that need POSIX are not built; the file
# posix-only.txt in the build directory names each with the reason, and
# tools/cross.sh windows says them.

add_executable(tav_core_tests
  core/caldate_test.cpp
  core/database_test.cpp
  core/datfield_test.cpp
  core/fieldscan_test.cpp
  core/text_test.cpp
  core/versions_test.cpp
  core/wideint_test.cpp
  core/windowsfs_test.cpp
)
target_link_libraries(tav_core_tests PRIVATE tav_table tav_xbase_internals tav_memfs tav_test_support GTest::gtest_main)
tav_tests(tav_core_tests quick)

add_executable(tav_corpus_tests core/corpus_test.cpp)
target_link_libraries(tav_corpus_tests PRIVATE tav_table tav_test_support GTest::gtest_main)
tav_tests(tav_corpus_tests slow)

add_executable(tav_portable_kernel_tests core/fieldscan_test.cpp)
target_compile_definitions(tav_portable_kernel_tests PRIVATE TAV_PORTABLE_KERNELS)
target_link_libraries(tav_portable_kernel_tests PRIVATE tav_table GTest::gtest_main)
tav_tests(tav_portable_kernel_tests quick)

add_executable(tav_app_tests
  app/cmdline_test.cpp
  app/columns_test.cpp
  app/walk_events_test.cpp
  app/settings_test.cpp
)
target_link_libraries(tav_app_tests PRIVATE tav_app tav_test_support GTest::gtest_main)
tav_tests(tav_app_tests quick)


add_executable(tav_ui_tests
  ui/entry_test.cpp
  ui/form_test.cpp
  ui/keyboard_test.cpp
  ui/screen_test.cpp
  ui/window_test.cpp
)
target_link_libraries(tav_ui_tests PRIVATE tav_ui tav_test_console tav_test_support GTest::gtest_main)
tav_tests(tav_ui_tests quick)

set(posix_only
  "support/process_test.cpp: the POSIX process support (fork, descriptors, signals)"
  "core/engine_test.cpp: FIFOs and nanosecond change times of POSIX (the engine's behaviour runs in the other tests)"
  "app/codepage_test.cpp: compares with the C library's iconv, which Windows has not (the same bytes are checked by tools/cross.sh windows compare)"
  "app/formats_test.cpp app/configure_test.cpp: set the locale through setenv and unsetenv of POSIX"
  "app/report_test.cpp: watches files with inotify"
  "core/posixfs_test.cpp: the POSIX file backend (descriptors, flock, modes, links, FIFOs, sockets)"
  "app/formats_readers_test.cpp: readers run as programs of this machine (Python, Chromium, promtool)"
  "app/error_lines_test.cpp app/home_test.cpp app/output_program_test.cpp app/report_program_test.cpp: the program's POSIX paths, modes, links and signals"
  "app/configure_in_terminal_test.cpp app/report_in_terminal_test.cpp: a terminal through tmux and script"
  "ui/terminal_backend_test.cpp: the ncursesw terminal backend"
  "tools/mkhost_test.cpp tools/mkhost_reader_test.cpp: the generator checked with this machine's tools and Python"
  "tools/distribution_test.cpp: the manual pages, the installation and the Debian package"
  "reliability/*_test.cpp: file faults, settings writes and concurrent writers through POSIX modes, descriptors and signals"
)
list(JOIN posix_only "\n" posix_only_text)
file(WRITE ${PROJECT_BINARY_DIR}/tests/posix-only.txt "${posix_only_text}\n")

# Tests that are built but give other results on Windows for reasons of the
# tests' own making (a reference computed with a 32-bit long, a message
# expected with the test's own separator), and those that compare with the
# independent reader (Python's dbfread runs on this machine, not under Wine:
# a Windows process cannot start it), left out of the Windows run by
# tools/cross.sh windows, which names them.
file(WRITE ${PROJECT_BINARY_DIR}/tests/windows-differs.txt
  "FieldNumbers.EveryWidthReadsLikeThePlainRule\nDataBase.FailuresLeaveTheSessionUsable\nCorpus.CreatedTablesReadAsTheReaderReadsThem\nCorpus.FieldsReadAsAnIndependentReaderReadsThem\n")

# Tests of the Windows build that run on this machine, one at a time after
# those under Wine (tools/cross.sh windows runs the labels terminal and
# package so):
# - the programs import only Windows' own DLLs (objdump -p);
# - the configuration screen in a real console, Wine's, in a terminal tmux
#   holds. Its test program drives tmux and Wine, so it is a program of this
#   machine: built with this machine's compiler as a project of its own
#   (tests/native), and run by ctest without Wine in front.
add_test(NAME WindowsImports.OnlyWindowsOwnDlls
  COMMAND bash ${PROJECT_SOURCE_DIR}/tools/winimports.sh $<TARGET_FILE:tavstat> $<TARGET_FILE:tavstat-mkhost>)
set_tests_properties(WindowsImports.OnlyWindowsOwnDlls PROPERTIES LABELS package RUN_SERIAL TRUE)

if(TAV_UI)
  include(ExternalProject)
  set(native_arguments -DCMAKE_BUILD_TYPE=Release -DTAV_WERROR=${TAV_WERROR})
  if(CMAKE_CXX_COMPILER_LAUNCHER)
    list(APPEND native_arguments -DCMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER})
  endif()
  ExternalProject_Add(tav_native_tests
    SOURCE_DIR ${PROJECT_SOURCE_DIR}/tests/native
    BINARY_DIR ${PROJECT_BINARY_DIR}/tests/native
    CMAKE_ARGS ${native_arguments}
    BUILD_ALWAYS TRUE
    INSTALL_COMMAND ""
  )
  add_test(NAME WindowsConsole COMMAND ${PROJECT_BINARY_DIR}/tests/native/tav_wine_console_tests)
  set_tests_properties(WindowsConsole PROPERTIES LABELS terminal RUN_SERIAL TRUE
    ENVIRONMENT "TAV_WINDOWS_TAVSTAT=$<TARGET_FILE:tavstat>"
    SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
endif()
