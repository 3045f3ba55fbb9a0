# Adds every sub-folder of the current folder that has a CMakeLists.txt, in name order,
# so a new area joins the build by existing. Folders named after FIRST go first (in the
# order given), for areas others depend on.
function(balance_add_subfolders)
  cmake_parse_arguments(ARG "" "" "FIRST" ${ARGN})
  file(GLOB _children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _children)
  if(ARG_FIRST)
    list(REMOVE_ITEM _children ${ARG_FIRST})
    list(PREPEND _children ${ARG_FIRST})
  endif()
  foreach(child ${_children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
