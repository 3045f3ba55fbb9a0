# Configures the layering fixture in VARIANT and checks the outcome: success when EXPECTED is
# empty, otherwise a failure whose output matches EXPECTED.
file(REMOVE_RECURSE ${WORK})
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${FIXTURE} -B ${WORK} -DVARIANT=${VARIANT} -DBALANCE_CMAKE_DIR=${MODULES}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(all "${out}${err}")
if(EXPECTED STREQUAL "")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the clean fixture did not configure:\n${all}")
  endif()
else()
  if(rc EQUAL 0)
    message(FATAL_ERROR "${VARIANT} configured although it breaks the layering")
  endif()
  if(NOT all MATCHES "Layering broken")
    message(FATAL_ERROR "${VARIANT} failed for another reason:\n${all}")
  endif()
  if(NOT all MATCHES "${EXPECTED}")
    message(FATAL_ERROR "${VARIANT} failed without naming the offender (${EXPECTED}):\n${all}")
  endif()
endif()
