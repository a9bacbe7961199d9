# Programs the build runs on the machine that builds. A cross build (cmake/arm64-toolchain.cmake)
# takes Qt's moc, rcc and uic from the host and the project's own generators from a native build
# folder, PEXI_HOST_TOOLS_DIR, in which the target pexi_host_tools was built.

if(CMAKE_CROSSCOMPILING)
  set(PEXI_HOST_TOOLS_DIR "" CACHE PATH "Native build folder with the generators (target pexi_host_tools)")
  if(NOT PEXI_HOST_TOOLS_DIR)
    message(FATAL_ERROR "A cross build needs PEXI_HOST_TOOLS_DIR: a native build folder in which "
      "the target pexi_host_tools was built (scripts/cross-arm64.sh makes one)")
  endif()
  # Made before find_package(Qt5), which then keeps them instead of the root's arm64 programs.
  foreach(tool moc rcc uic qmake)
    find_program(PEXI_HOST_QT_${tool} ${tool} PATHS /usr/lib/qt5/bin NO_DEFAULT_PATH REQUIRED)
    add_executable(Qt5::${tool} IMPORTED GLOBAL)
    set_target_properties(Qt5::${tool} PROPERTIES IMPORTED_LOCATION ${PEXI_HOST_QT_${tool}})
  endforeach()

  # The tests run through arm64/run-arm64: qemu-user with the root's libraries and qemu_fixes.c
  # preloaded (after the sanitizers' runtime, which must come first). arm64/binfmt registers qemu
  # itself for the programs they start, told the same by the tests' environment (PexiCommon.cmake):
  # a script there would see the loader's variables (LD_TRACE_LOADED_OBJECTS) meant for them.
  set(dir ${PROJECT_BINARY_DIR}/arm64)
  add_library(pexi_qemu_fixes MODULE ${CMAKE_CURRENT_LIST_DIR}/arm64/qemu_fixes.c)
  set_target_properties(pexi_qemu_fixes PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${dir} PREFIX "")
  target_compile_options(pexi_qemu_fixes PRIVATE -fno-sanitize=all)
  target_link_options(pexi_qemu_fixes PRIVATE -fno-sanitize=all)
  target_link_libraries(pexi_qemu_fixes PRIVATE ${CMAKE_DL_LIBS})
  target_compile_definitions(pexi_qemu_fixes PRIVATE "PEXI_ARM64_ROOT=\"${CMAKE_SYSROOT}\"")
  set(PEXI_ARM64_PRELOAD ${dir}/pexi_qemu_fixes.so)
  if(PEXI_ASAN)
    set(PEXI_ARM64_PRELOAD "libasan.so.8:${PEXI_ARM64_PRELOAD}")
  endif()
  configure_file(${CMAKE_CURRENT_LIST_DIR}/arm64/run.in ${dir}/run-arm64
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE
    @ONLY)
  # Debian's name of qemu that takes the program's argv[0] from the kernel (flag P).
  find_program(PEXI_QEMU_BINFMT aarch64-binfmt-P PATHS /usr/libexec/qemu-binfmt NO_DEFAULT_PATH REQUIRED)
  file(WRITE ${dir}/binfmt ":pexi-aarch64:M::\\x7fELF\\x02\\x01\\x01\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x02\\x00\\xb7\\x00:"
    "\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\x00\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xfe\\xff\\xff\\xff:"
    "${PEXI_QEMU_BINFMT}:PF\n")
  set(PEXI_ARM64_RUN ${dir}/run-arm64)
  # What a program run through that entry is given, for the scripts that run the client outside
  # the tests (scripts/try.sh).
  file(WRITE ${dir}/qemu.env "QEMU_LD_PREFIX=${CMAKE_SYSROOT}\nQEMU_SET_ENV=LD_PRELOAD=${PEXI_ARM64_PRELOAD}\n")
endif()

# pexi_add_host_tool(<name> SOURCES ... [LINK ...] [INCLUDE ...]): a generator the build runs. A
# cross build imports the one of PEXI_HOST_TOOLS_DIR, from the same folder of that build.
function(pexi_add_host_tool name)
  cmake_parse_arguments(A "" "" "SOURCES;LINK;INCLUDE" ${ARGN})
  if(CMAKE_CROSSCOMPILING)
    file(RELATIVE_PATH folder ${PROJECT_BINARY_DIR} ${CMAKE_CURRENT_BINARY_DIR})
    set(program ${PEXI_HOST_TOOLS_DIR}/${folder}/${name})
    if(NOT EXISTS ${program})
      message(FATAL_ERROR "${program} is missing: build the target pexi_host_tools in ${PEXI_HOST_TOOLS_DIR}")
    endif()
    add_executable(${name} IMPORTED GLOBAL)
    set_target_properties(${name} PROPERTIES IMPORTED_LOCATION ${program})
    return()
  endif()
  add_executable(${name} ${A_SOURCES})
  if(A_INCLUDE)
    target_include_directories(${name} PRIVATE ${A_INCLUDE})
  endif()
  target_link_libraries(${name} PRIVATE ${A_LINK})
  if(NOT TARGET pexi_host_tools)
    add_custom_target(pexi_host_tools)
  endif()
  add_dependencies(pexi_host_tools ${name})
endfunction()
