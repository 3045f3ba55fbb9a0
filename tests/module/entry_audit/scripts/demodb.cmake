# A fresh demo database for one script: the network of seed 1 with the scripts' password.
get_filename_component(_dir ${DB} DIRECTORY)
file(MAKE_DIRECTORY ${_dir})
file(REMOVE ${DB} ${DB}-wal ${DB}-shm)
execute_process(COMMAND ${TOOL} demo ${DB} --sites 60 --seed 1 --password demo1234 --today 2026-12-20
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "balance-db demo failed: ${rc}")
endif()
