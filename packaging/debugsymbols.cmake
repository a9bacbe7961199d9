# Run by CPack once the package's files are staged, before it packs them: every ELF file is
# stripped as Debian strips its programs, its symbols and debug lines kept in
#   <package folder>/pexichat-dbgsym_<version>_<arch>.ddeb
# under /usr/lib/debug/.build-id/<xx>/<rest of the build ID>.debug, where a debugger finds them by
# the build ID the stripped file carries, and through its debug link. (CPack's own split makes the
# package call ldconfig for the modules, which are no libraries of the system's search path.)
set(stage ${CPACK_TEMPORARY_DIRECTORY})
set(debug_root ${CPACK_TOPLEVEL_DIRECTORY}/pexichat-dbgsym)
file(REMOVE_RECURSE ${debug_root})
file(GLOB_RECURSE files LIST_DIRECTORIES false ${stage}/*)
set(build_ids)
foreach(file ${files})
  if(IS_SYMLINK ${file})
    continue()
  endif()
  file(READ ${file} magic LIMIT 4 HEX)
  if(NOT magic STREQUAL "7f454c46")
    continue()
  endif()
  execute_process(COMMAND ${CPACK_PEXI_READELF} -n ${file} OUTPUT_VARIABLE notes RESULT_VARIABLE result)
  if(NOT result EQUAL 0 OR NOT notes MATCHES "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)")
    message(FATAL_ERROR "No build ID in ${file}")
  endif()
  set(id_start ${CMAKE_MATCH_1})
  set(id_rest ${CMAKE_MATCH_2})
  list(APPEND build_ids ${id_start}${id_rest})
  set(debug_file ${debug_root}/usr/lib/debug/.build-id/${id_start}/${id_rest}.debug)
  get_filename_component(debug_dir ${debug_file} DIRECTORY)
  file(MAKE_DIRECTORY ${debug_dir})
  foreach(step
      "--only-keep-debug;--compress-debug-sections=zlib;${file};${debug_file}"
      "--strip-unneeded;--remove-section=.comment;${file}"
      "--add-gnu-debuglink=${debug_file};${file}")
    execute_process(COMMAND ${CPACK_PEXI_OBJCOPY} ${step} RESULT_VARIABLE result ERROR_VARIABLE error)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "objcopy ${step}: ${error}")
    endif()
  endforeach()
  file(CHMOD ${debug_file} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endforeach()
if(NOT build_ids)
  message(FATAL_ERROR "No ELF file staged in ${stage}")
endif()

# The debug package, as Debian's tools make one.
list(JOIN build_ids " " build_ids)
file(MAKE_DIRECTORY ${debug_root}/DEBIAN ${debug_root}/usr/share/doc)
file(CREATE_LINK pexichat ${debug_root}/usr/share/doc/pexichat-dbgsym SYMBOLIC)
file(WRITE ${debug_root}/DEBIAN/control
"Package: pexichat-dbgsym
Source: pexichat
Version: ${CPACK_PACKAGE_VERSION}
Auto-Built-Package: debug-symbols
Architecture: ${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}
Maintainer: ${CPACK_PACKAGE_CONTACT}
Depends: pexichat (= ${CPACK_PACKAGE_VERSION})
Section: debug
Priority: optional
Description: debug symbols for pexichat
Build-Ids: ${build_ids}
")
file(MAKE_DIRECTORY ${CPACK_OUTPUT_FILE_PREFIX})
# Its folders and files as Debian makes them, whatever the umask of the one who packs.
execute_process(COMMAND chmod -R u=rwX,go=rX ${debug_root})
set(ddeb ${CPACK_OUTPUT_FILE_PREFIX}/pexichat-dbgsym_${CPACK_PACKAGE_VERSION}_${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}.ddeb)
execute_process(COMMAND dpkg-deb --root-owner-group -Zxz --build ${debug_root} ${ddeb}
  OUTPUT_QUIET RESULT_VARIABLE result ERROR_VARIABLE error)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "dpkg-deb made no debug package: ${error}")
endif()
file(REMOVE_RECURSE ${debug_root})
message(STATUS "Debug symbols: ${ddeb}")
