# Runs the online recharge script through balance-host's automation runner on a fresh demo
# database whose site has fallen below its closing amount, with the provider's addresses in
# the host's [deployment] section:
#   cmake -DHOST=… -DDBTOOL=… -DSCRIPT=recharge_site.txt -DWORK=dir -P run_recharge_script.cmake
cmake_policy(SET CMP0007 NEW)
foreach(var HOST DBTOOL SCRIPT WORK)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(DB "${WORK}/demo.db")
set(PASSWORD demo1234)

execute_process(COMMAND "${DBTOOL}" demo "${DB}" --sites 10 --seed 1 --password ${PASSWORD}
                OUTPUT_VARIABLE logins RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "balance-db demo failed: ${logins}")
endif()

function(sql_value out statement)
  execute_process(COMMAND "${DBTOOL}" sql "${DB}" "${statement}" OUTPUT_VARIABLE text RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "balance-db sql failed: ${statement}\n${text}")
  endif()
  string(REPLACE "\n" ";" lines "${text}")
  list(GET lines 1 value)
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

string(REPLACE "\n" ";" lines "${logins}")
set(SITE "")
foreach(line IN LISTS lines)
  string(REPLACE "\t" ";" cells "${line}")
  list(LENGTH cells n)
  if(n EQUAL 5)
    list(GET cells 0 kind)
    list(GET cells 1 site)
    list(GET cells 2 code)
    list(GET cells 4 usertype)
    if(kind STREQUAL "网点" AND NOT usertype STREQUAL "2")
      set(SITE ${site})
      set(SITE_CODE ${code})
    endif()
  endif()
endforeach()
if(SITE STREQUAL "")
  message(FATAL_ERROR "the demo printed no 网点 login:\n${logins}")
endif()
sql_value(CENTER "select min(center_name) from tab_balance_account where site_name='${SITE}' and BL_OPEN=1 and center_name<>site_name")
# The site falls below its closing amount at that center only.
execute_process(COMMAND "${DBTOOL}" sql "${DB}"
  "update tab_balance_account set CLOSE_MONEY = CONFIRM_MONEY + 1000 where site_name='${SITE}' and center_name='${CENTER}'"
  RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "could not set the closing amount")
endif()
sql_value(BALANCE "select CONFIRM_MONEY from tab_balance_account where center_name='${CENTER}' and site_name='${SITE}'")
sql_value(CLOSE "select CLOSE_MONEY from tab_balance_account where center_name='${CENTER}' and site_name='${SITE}'")
message(STATUS "site ${SITE} (${SITE_CODE}) at ${CENTER}: balance ${BALANCE}, closing amount ${CLOSE}")

set(SB "http://127.0.0.1:8870")
file(WRITE "${WORK}/balance-host.ini" "[deployment]
PAY_BY_USER_SHOW=${SB}/wallet/pay?
PayURL=${SB}/gateway/pay?
PayRedirectHost=${SB}/
UnionPayURL=${SB}/RZYLInterface/qryYLUrl.do?
PayStatusURL=${SB}/
PayStatusURL2=${SB}/
UnionPayMerchant=898000000000001
ClientIP=127.0.0.1
")
get_filename_component(name "${SCRIPT}" NAME)
configure_file("${SCRIPT}" "${WORK}/${name}" @ONLY)
execute_process(COMMAND "${HOST}" -platform offscreen --config "${WORK}/balance-host.ini" --connect "embedded:${DB}"
                        --script "${WORK}/${name}"
                WORKING_DIRECTORY "${WORK}"
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${name} failed (${rc}):\n${out}\n${err}")
endif()
execute_process(COMMAND "${DBTOOL}" verify "${DB}" OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the ledger does not verify after the recharge:\n${out}")
endif()
foreach(shot recharge.png bankcard.png forced.png)
  if(NOT EXISTS "${WORK}/${shot}")
    message(FATAL_ERROR "screenshot ${shot} was not written")
  endif()
endforeach()
message(STATUS "${name}: passed; screenshots in ${WORK}")
