# Helpers shared by every folder of the project.

option(PEXI_PCH "Precompile the heavy headers of the big layers" ON)
# The layers' units compiled several to one (CMake's unity build): each unit's inline functions and
# templates are then generated, instrumented and written once per batch instead of once per unit.
# On for the test, fuzz and arm64 builds (scripts/test.sh, fuzz/build.sh, scripts/cross-arm64.sh);
# off by default, so that the product is built unit by unit.
option(PEXI_UNITY "Compile each layer's units in batches" OFF)
set(PEXI_UNITY_BATCH 8 CACHE STRING "Units of a layer compiled as one when PEXI_UNITY is on")

# The Qt core and standard headers nearly every unit includes: the core layer precompiles them
# and the drawing layer precompiles them with its own.
set(PEXI_PCH_CORE_HEADERS
  <QtCore/QString> <QtCore/QByteArray> <QtCore/QStringList> <QtCore/QMap> <QtCore/QHash>
  <QtCore/QVector> <QtCore/QList> <QtCore/QObject> <QtCore/QSharedPointer> <QtCore/QPointer>
  <QtCore/QDateTime> <QtCore/QVariant> <QtCore/QTimer> <QtCore/QDebug> <QtCore/QFile> <QtCore/QDir>
  <QtCore/QJsonObject> <QtCore/QJsonArray> <QtCore/QJsonDocument> <QtCore/QMutex> <QtCore/QThread>
  <functional> <memory> <vector> <map> <unordered_map> <algorithm> <atomic> <chrono> <string>)

# pexi_add_library(<name> SOURCES ... [LINK ...] [INCLUDE ...] [PCH <header>... | PCH_FROM <layer>]
#                  [UNITY [UNITY_ALONE <source>...]])
# One static library per layer folder; LINK names only lower layers. UNITY: with PEXI_UNITY the
# layer's units are compiled in batches, but those UNITY_ALONE names (file-local names that are also
# another unit's); the layers without it have too many such names. PCH names headers that most of
# the layer's units include; tests that link the layer reuse the compiled form. A layer without
# headers of its own to precompile reuses those of PCH_FROM, else of the first linked layer that
# has some: parsing the same Qt and standard headers took most of each unit's compile time.
# Headers of the layers under SourceFiles/ are included by their path there ("core/logs.h"). A
# library exports its own folder and an include root of its own that holds only its path (a link
# to the folder), so it reaches its own headers and those of the libraries it links: an include
# of a higher layer does not compile. The application at the top exports SourceFiles/ itself.
function(pexi_add_library name)
  cmake_parse_arguments(A "UNITY" "PCH_FROM" "SOURCES;LINK;INCLUDE;PCH;UNITY_ALONE" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${A_INCLUDE})
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/SourceFiles ${CMAKE_CURRENT_SOURCE_DIR})
  if(NOT folder STREQUAL "" AND NOT folder MATCHES "^\\.\\.")
    set(root ${PROJECT_BINARY_DIR}/include/${name})
    get_filename_component(parent ${root}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${folder} SYMBOLIC)
    target_include_directories(${name} PUBLIC ${root})
  endif()
  if(A_LINK)
    target_link_libraries(${name} PUBLIC ${A_LINK})
  endif()
  # For the include check: the library, its folder and the libraries it links.
  file(RELATIVE_PATH source_folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(links)
  foreach(lib ${A_LINK})
    if(lib MATCHES "^pexi_")
      list(APPEND links ${lib})
    endif()
  endforeach()
  list(JOIN links "," links)
  set_property(GLOBAL APPEND PROPERTY PEXI_LAYERS "${name}|${source_folder}|${links}")
  if(PEXI_UNITY AND A_UNITY)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${PEXI_UNITY_BATCH})
    # Qt's resource units each define the same tables; core/openssl_lazy.h turns OpenSSL's names
    # into macros, which would break the OpenSSL headers of the units after it.
    set(alone ${A_UNITY_ALONE})
    foreach(source ${A_SOURCES})
      get_filename_component(file ${source} NAME)
      get_filename_component(path ${source} ABSOLUTE)
      if(file MATCHES "^qrc_.*\\.cpp$")
        list(APPEND alone ${source})
      elseif(file MATCHES "\\.cpp$" AND EXISTS ${path})
        file(STRINGS ${path} lazy REGEX "^#include \"core/openssl_lazy\\.h\"" LIMIT_COUNT 1)
        if(lazy)
          list(APPEND alone ${source})
        endif()
      endif()
    endforeach()
    if(alone)
      set_source_files_properties(${alone} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endif()
  if(A_PCH AND PEXI_PCH)
    target_precompile_headers(${name} PRIVATE ${A_PCH})
    set_target_properties(${name} PROPERTIES PEXI_PCH_OWNER ${name})
  elseif(A_PCH_FROM)
    pexi_reuse_pch(${name} ${A_PCH_FROM})
  else()
    pexi_reuse_pch(${name} ${A_LINK})
  endif()
endfunction()

# Writes the libraries recorded by pexi_add_library to <file>, one "name|folder|links" a line.
function(pexi_write_layers file)
  get_property(layers GLOBAL PROPERTY PEXI_LAYERS)
  list(JOIN layers "\n" text)
  file(WRITE ${file} "${text}\n")
endfunction()

# Reuses the precompiled headers of the first linked layer that has or reuses some. The unit that
# AUTOMOC adds to a program holds the moc output of its headers only, and most tests and benchmarks
# include their own: compiled with the headers, each of those empty units took half a second.
function(pexi_reuse_pch target)
  if(NOT PEXI_PCH)
    return()
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/mocs_compilation.cpp
      TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  endif()
  foreach(lib ${ARGN})
    if(TARGET ${lib})
      get_target_property(owner ${lib} PEXI_PCH_OWNER)
      if(owner)
        target_precompile_headers(${target} REUSE_FROM ${owner})
        set_target_properties(${target} PROPERTIES PEXI_PCH_OWNER ${owner})
        return()
      endif()
    endif()
  endforeach()
endfunction()

# A test reuses the precompiled headers of the first linked layer that has some, with the whole of
# QtCore besides: <QtTest> includes it, and parsing it was a fifth of a test's compile time. One
# such set of headers per layer, built once with the flags its tests have.
function(pexi_reuse_test_pch target)
  if(NOT PEXI_PCH)
    return()
  endif()
  set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/mocs_compilation.cpp
    TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  foreach(lib ${ARGN})
    if(TARGET ${lib})
      get_target_property(owner ${lib} PEXI_PCH_OWNER)
      if(owner)
        set(pch pexi_testpch_${owner})
        if(NOT TARGET ${pch})
          get_target_property(headers ${owner} PRECOMPILE_HEADERS)
          set(unit ${PROJECT_BINARY_DIR}/testpch/${pch}.cpp)
          if(NOT EXISTS ${unit})
            file(WRITE ${unit} "")
          endif()
          add_library(${pch} OBJECT ${unit})
          set_target_properties(${pch} PROPERTIES AUTOMOC OFF AUTORCC OFF)
          target_link_libraries(${pch} PRIVATE Qt5::Test pexi_testsupport ${owner})
          target_precompile_headers(${pch} PRIVATE ${headers} <QtCore/QtCore>)
        endif()
        target_precompile_headers(${target} REUSE_FROM ${pch})
        return()
      endif()
    endif()
  endforeach()
endfunction()

# pexi_version_note(<target>): the build's version as a note of the target's file
# (SourceFiles/core/version_note.cpp), read before a module is loaded or the web view started.
function(pexi_version_note target)
  set(note ${PROJECT_SOURCE_DIR}/SourceFiles/core/version_note.cpp)
  target_sources(${target} PRIVATE ${note})
  set_source_files_properties(${note} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON
    SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# pexi_add_module(<target> <file name> SOURCES ... LINK ...): a shared object loaded at first use
# (core/modules.h), put beside the program. It links Qt and outside libraries only: a layer linked
# in would be a second copy of that layer's state.
function(pexi_add_module name file)
  cmake_parse_arguments(A "" "" "SOURCES;LINK" ${ARGN})
  add_library(${name} MODULE ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/SourceFiles)
  target_link_libraries(${name} PRIVATE ${A_LINK})
  set_target_properties(${name} PROPERTIES PREFIX "" OUTPUT_NAME ${file}
    LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  # Under clang the sanitizers' runtime is in the program, not in a library the module could name.
  if(NOT PEXI_FUZZ AND NOT (PEXI_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES Clang))
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
  # Each names the C library, also one whose code calls none of it directly (the linker drops an
  # unused one, and -lc, a link script, even inside --no-as-needed): a shared object is run by the
  # C library it was built against, and Debian's tools find that version through this name.
  if(NOT PEXI_SANITIZE AND NOT PEXI_FUZZ)
    find_library(PEXI_LIBC_FILE NAMES libc.so.6)
    if(PEXI_LIBC_FILE)
      target_link_options(${name} PRIVATE -Wl,--push-state,--no-as-needed ${PEXI_LIBC_FILE} -Wl,--pop-state)
    endif()
  endif()
  pexi_version_note(${name})
  set_property(GLOBAL APPEND PROPERTY PEXI_MODULES ${file}.so)
  set_property(GLOBAL APPEND PROPERTY PEXI_MODULE_TARGETS ${name})
endfunction()

# Modules are looked for beside the executable: links to them in <dir>, for programs built there.
function(pexi_link_modules dir)
  get_property(modules GLOBAL PROPERTY PEXI_MODULES)
  foreach(module ${modules})
    file(CREATE_LINK ${PROJECT_BINARY_DIR}/bin/${module} ${dir}/${module} SYMBOLIC)
  endforeach()
endfunction()

# Folder added only when it holds a CMakeLists.txt, so layers can land one at a time.
function(pexi_optional_subdirectory dir)
  if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt")
    add_subdirectory(${dir})
  endif()
endfunction()

set(PEXI_TEST_ENV
  "QT_QPA_PLATFORM=offscreen"
  "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1"
  "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0"
  "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
  "PEXI_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
  "PEXI_BINARY_DIR=${PROJECT_BINARY_DIR}"
  # No test sounds through the machine's sound card or starts a sound server.
  "ALSOFT_DRIVERS=null"
)

# clang 14's LeakSanitizer misreads the dynamic thread-local blocks of this C library and its tracer
# crashes at the exit check; without the interception those blocks are not followed, and the check
# runs.
if(CMAKE_CXX_COMPILER_ID MATCHES Clang)
  list(TRANSFORM PEXI_TEST_ENV REPLACE "^ASAN_OPTIONS=(.*)$" "ASAN_OPTIONS=\\1:intercept_tls_get_addr=0")
endif()

# Cross-built tests run under qemu-user (cmake/PexiCross.cmake), several times slower: their time
# limits grow with it. The programs they start run through the kernel's handler that
# scripts/cross-arm64.sh registers.
set(PEXI_TEST_EMULATOR)
set(PEXI_TEST_TIMEOUT_SCALE 1)
if(CMAKE_CROSSCOMPILING)
  set(PEXI_TEST_EMULATOR ${PEXI_ARM64_RUN})
  set(PEXI_TEST_TIMEOUT_SCALE 5)
  # LeakSanitizer stops the threads with ptrace, which qemu-user does not have; the fake stacks
  # of the check after return made tests a hundred times slower there than natively.
  list(TRANSFORM PEXI_TEST_ENV REPLACE "detect_leaks=1" "detect_leaks=0")
  list(TRANSFORM PEXI_TEST_ENV REPLACE "detect_stack_use_after_return=1" "detect_stack_use_after_return=0")
  list(APPEND PEXI_TEST_ENV "QTEST_FUNCTION_TIMEOUT=1500000"
    "QEMU_LD_PREFIX=${CMAKE_SYSROOT}" "QEMU_SET_ENV=LD_PRELOAD=${PEXI_ARM64_PRELOAD}"
    "PEXI_TEST_EMULATED=1")
endif()
# The tests' own waits for real-time work (sound threads, servers) grow by the same factor.
list(APPEND PEXI_TEST_ENV "PEXI_TEST_TIMEOUT_SCALE=${PEXI_TEST_TIMEOUT_SCALE}")

# pexi_add_test(<name> SOURCES ... LINK ... LABELS <layer> [<component>...]
#               [XVFB] [TIMEOUT s] [ENV VAR=value ...])
# A QtTest executable run by CTest. Tests labelled "xvfb" run on a real X server through xvfb-run.
# pexi_test_home(<name>): the test keeps what it writes in a home folder of its own
# (build/test-homes/<name>, made afresh at the start of each CTest run), never in the caller's:
# HOME and the XDG folders that default below it point there. The CTest fixture pexi_homes makes
# the folders first and, after the last test, fails when the caller's home changed meanwhile.
function(pexi_test_home name)
  set(home ${PROJECT_BINARY_DIR}/test-homes/${name})
  set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "HOME=${home}" "XDG_CONFIG_HOME=${home}/.config"
    "XDG_DATA_HOME=${home}/.local/share" "XDG_CACHE_HOME=${home}/.cache" "XDG_STATE_HOME=${home}/.local/state")
  set_property(TEST ${name} APPEND PROPERTY FIXTURES_REQUIRED pexi_homes)
  set_property(GLOBAL APPEND PROPERTY PEXI_TEST_HOMES ${name})
endfunction()

# Written once every folder has added its tests: the names of the tests' home folders.
function(pexi_write_test_homes)
  get_property(names GLOBAL PROPERTY PEXI_TEST_HOMES)
  string(REPLACE ";" "\n" text "${names}")
  file(WRITE ${PROJECT_BINARY_DIR}/test-homes.list "${text}\n")
endfunction()

function(pexi_add_test name)
  cmake_parse_arguments(A "XVFB" "TIMEOUT" "SOURCES;LINK;LABELS;ENV" ${ARGN})
  if(NOT A_LABELS)
    message(FATAL_ERROR "test ${name} needs a layer label")
  endif()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE Qt5::Test pexi_testsupport ${A_LINK})
  if(TARGET pexi_qemu_fixes)
    add_dependencies(${name} pexi_qemu_fixes)
  endif()
  pexi_link_modules(${CMAKE_CURRENT_BINARY_DIR})
  pexi_reuse_test_pch(${name} ${A_LINK})
  set(env ${PEXI_TEST_ENV} ${A_ENV})
  set(labels ${A_LABELS})
  # Sanitised runs go through the retry for LeakSanitizer's tracer crash.
  set(launcher)
  if(PEXI_SANITIZE)
    set(launcher ${PROJECT_SOURCE_DIR}/tests/support/lsan-tracer-retry.sh)
  endif()
  if(A_XVFB)
    list(REMOVE_ITEM env "QT_QPA_PLATFORM=offscreen")
    # libxkbcommon-x11 (loaded by the xcb plugin) strndup()s buffers that end without a NUL
    # inside the given length; strict string checks report that as an overflow.
    list(TRANSFORM env REPLACE "strict_string_checks=1" "strict_string_checks=0")
    list(APPEND env "QT_QPA_PLATFORM=xcb")
    # The client draws without GL (Qt::AA_ForceRasterWidgets); so do the tests' windows, unless a
    # test says otherwise. Loaded, the GL stack leaks at exit into the leak check.
    set(gl_set)
    foreach(entry ${env})
      if(entry MATCHES "^QT_XCB_GL_INTEGRATION=")
        set(gl_set ON)
      endif()
    endforeach()
    if(NOT gl_set)
      list(APPEND env "QT_XCB_GL_INTEGRATION=none")
    endif()
    list(APPEND labels xvfb)
    add_test(NAME ${name}
      COMMAND ${launcher} xvfb-run -a -s "-screen 0 1280x1024x24" ${PEXI_TEST_EMULATOR} $<TARGET_FILE:${name}>
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  else()
    add_test(NAME ${name} COMMAND ${launcher} ${PEXI_TEST_EMULATOR} $<TARGET_FILE:${name}> WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 120)
  endif()
  math(EXPR A_TIMEOUT "${A_TIMEOUT} * ${PEXI_TEST_TIMEOUT_SCALE}")
  # A test about to be killed at its limit first tells where it hangs (the launcher's gdb look).
  if(launcher AND A_TIMEOUT GREATER 60)
    math(EXPR stacks_at "${A_TIMEOUT} - 25")
    list(APPEND env "PEXI_TEST_STACKS_AT=${stacks_at}")
  endif()
  list(REMOVE_DUPLICATES labels)
  set_tests_properties(${name} PROPERTIES
    LABELS "${labels}"
    TIMEOUT ${A_TIMEOUT}
    ENVIRONMENT "${env}")
  pexi_test_home(${name})
endfunction()

# pexi_add_benchmark(<name> SOURCES ... LINK ...): Google Benchmark, built with the tests, run by scripts/bench.sh.
function(pexi_add_benchmark name)
  cmake_parse_arguments(A "" "" "SOURCES;LINK" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE benchmark::benchmark ${A_LINK})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
  pexi_link_modules(${PROJECT_BINARY_DIR}/bench)
  pexi_reuse_pch(${name} ${A_LINK})
endfunction()
