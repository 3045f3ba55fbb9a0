# Runs the deposit flow through balance-host's automation runner on a fresh demo database:
#   cmake -DHOST=… -DDBTOOL=… -DSCRIPTS=a.txt;b.txt -DWORK=dir -P run_host_script.cmake
# The scripts are templates: the site login, its finance center's login and the account's
# balance come from the database, so they do not depend on the demo's generated names.
include("${CMAKE_CURRENT_LIST_DIR}/../../support/hostscript.cmake")
hostscript_demo()
hostscript_login(SITE SITE_CODE 网点)
if(SITE STREQUAL "")
  message(FATAL_ERROR "the demo printed no 网点 login:\n${HOSTSCRIPT_LOGINS}")
endif()
sql_value(CENTER "select min(center_name) from tab_balance_account where site_name='${SITE}' and BL_OPEN=1")
hostscript_login_at(CENTER_CODE "${CENTER}")
if(CENTER_CODE STREQUAL "")
  message(FATAL_ERROR "no demo login at ${SITE}'s center ${CENTER}:\n${HOSTSCRIPT_LOGINS}")
endif()

# The center has confirmed the site's earlier deposits: the flow starts with none pending.
execute_process(COMMAND "${DBTOOL}" sql "${DB}"
  "update tab_balance_detail set BL_CONFIRM=1, CONFIRM_MAN='demo', CONFIRM_SITE=CENTER_NAME where site_name='${SITE}' and BALANCE_TYPE='存款' and BL_CONFIRM=0"
  RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "could not clear the site's pending deposits")
endif()
sql_value(BALANCE_BEFORE "select CONFIRM_MONEY from tab_balance_account where center_name='${CENTER}' and site_name='${SITE}'")
sql_value(BALANCE_AFTER "select CONFIRM_MONEY + 321.45 from tab_balance_account where center_name='${CENTER}' and site_name='${SITE}'")
message(STATUS "site ${SITE} (${SITE_CODE}) deposits at ${CENTER} (${CENTER_CODE}); balance ${BALANCE_BEFORE} -> ${BALANCE_AFTER}")

foreach(script IN LISTS SCRIPTS)
  hostscript_run("${script}")
endforeach()
hostscript_verify(flow)
hostscript_shots(voucher.png confirmation.png)
