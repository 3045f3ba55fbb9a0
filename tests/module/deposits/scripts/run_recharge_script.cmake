# Runs the online recharge script through balance-host's automation runner on a fresh demo
# database whose site has fallen below its closing amount, with the provider's addresses in
# the host's [deployment] section:
#   cmake -DHOST=… -DDBTOOL=… -DSCRIPT=recharge_site.txt -DWORK=dir -P run_recharge_script.cmake
include("${CMAKE_CURRENT_LIST_DIR}/../../support/hostscript.cmake")
hostscript_demo()
hostscript_login(SITE SITE_CODE 网点 EXCEPT_USER_TYPE 2)
if(SITE STREQUAL "")
  message(FATAL_ERROR "the demo printed no 网点 login:\n${HOSTSCRIPT_LOGINS}")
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
hostscript_run("${SCRIPT}" --config "${WORK}/balance-host.ini")
hostscript_verify(recharge)
hostscript_shots(recharge.png bankcard.png forced.png)
