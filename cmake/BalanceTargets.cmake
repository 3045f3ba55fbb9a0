# The two shapes every library and test of the suite takes.
include(GenerateExportHeader)
include(GoogleTest OPTIONAL)

# balance_add_library(<name> [INTERFACE] [HIDDEN]
#                     [EXPORT_HEADER <dir/file.h> EXPORT_MACRO <MACRO>]
#                     [SOURCES ...] [PUBLIC ...] [PRIVATE ...] [INTERFACE_LINK ...])
#
# A shared library (or with INTERFACE a header-only one) whose public headers are in
# include/ and private ones in src/. EXPORT_HEADER generates <dir/file.h> with
# EXPORT_MACRO into the build tree, public to users. HIDDEN builds with hidden
# visibility, so only what carries the macro is seen outside the library.
function(balance_add_library name)
  cmake_parse_arguments(ARG "INTERFACE;HIDDEN" "EXPORT_HEADER;EXPORT_MACRO"
    "SOURCES;PUBLIC;PRIVATE;INTERFACE_LINK" ${ARGN})
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "balance_add_library(${name}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  if(ARG_INTERFACE)
    add_library(${name} INTERFACE ${ARG_SOURCES})
    target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${name} INTERFACE ${ARG_INTERFACE_LINK} ${ARG_PUBLIC})
    return()
  endif()
  add_library(${name} SHARED ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/src)
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  endif()
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE} INTERFACE ${ARG_INTERFACE_LINK})
  if(ARG_EXPORT_HEADER)
    if(NOT ARG_EXPORT_MACRO)
      message(FATAL_ERROR "balance_add_library(${name}): EXPORT_HEADER needs EXPORT_MACRO")
    endif()
    set(_generated ${CMAKE_CURRENT_BINARY_DIR}/export)
    generate_export_header(${name}
      EXPORT_MACRO_NAME ${ARG_EXPORT_MACRO}
      EXPORT_FILE_NAME ${_generated}/${ARG_EXPORT_HEADER})
    target_sources(${name} PRIVATE ${_generated}/${ARG_EXPORT_HEADER})
    target_include_directories(${name} PUBLIC ${_generated})
  endif()
  if(ARG_HIDDEN)
    set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  endif()
endfunction()

# balance_add_test(<name> SOURCES ... [LIBRARIES ...] [INCLUDES ...] [DEFINITIONS ...]
#                  [DEPENDS <targets>...] [PROPERTIES <ctest properties>...])
#
# A GoogleTest executable whose cases CTest lists one by one. Widgets run on the offscreen
# platform. DEPENDS names programs the test starts (their paths go in DEFINITIONS).
function(balance_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES;INCLUDES;DEFINITIONS;DEPENDS;PROPERTIES" ${ARGN})
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "balance_add_test(${name}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES})
  if(ARG_INCLUDES)
    target_include_directories(${name} PRIVATE ${ARG_INCLUDES})
  endif()
  if(ARG_DEFINITIONS)
    target_compile_definitions(${name} PRIVATE ${ARG_DEFINITIONS})
  endif()
  if(ARG_DEPENDS)
    add_dependencies(${name} ${ARG_DEPENDS})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" ${ARG_PROPERTIES})
endfunction()
