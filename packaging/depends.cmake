# Run by CPack once the package's files are staged, before it packs them: the Depends field from the
# libraries the staged programs and modules link, and from those they load at run time.
set(arguments)
foreach(library ${CPACK_PEXI_LOADED_LIBRARIES})
  list(APPEND arguments --loads ${library})
endforeach()
foreach(package ${CPACK_PEXI_LOADED_PACKAGES})
  list(APPEND arguments --also ${package})
endforeach()
execute_process(
  COMMAND ${CPACK_PEXI_PYTHON} ${CPACK_PEXI_DEPENDS_TOOL} ${CPACK_TEMPORARY_DIRECTORY} ${arguments}
  OUTPUT_VARIABLE depends
  OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR depends STREQUAL "")
  message(FATAL_ERROR "The package's dependencies could not be found (tools/debdepends.py)")
endif()
message(STATUS "Depends: ${depends}")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${depends}")
