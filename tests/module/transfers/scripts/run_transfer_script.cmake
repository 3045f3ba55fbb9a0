# Runs the transfer scripts through balance-host's automation runner on a fresh demo database:
#   cmake -DHOST=… -DDBTOOL=… -DSCRIPTS=a.txt;b.txt -DWORK=dir -P run_transfer_script.cmake
# The sender is the demo's site under divido, the receiver its plain site; their chains and the
# expected balances come from the database.
include("${CMAKE_CURRENT_LIST_DIR}/../../support/hostscript.cmake")
hostscript_demo()
hostscript_login(SITE SITE_CODE 免单号网点)
hostscript_login(OTHER OTHER_CODE 网点)
if(SITE STREQUAL "" OR OTHER STREQUAL "")
  message(FATAL_ERROR "the demo printed no 免单号网点 or 网点 login:\n${HOSTSCRIPT_LOGINS}")
endif()
sql_value(S_CENTER "select min(center_name) from tab_balance_account where site_name='${SITE}' and BL_OPEN=1")
sql_value(O_L2 "select SUPERIOR_FINANCE_CENTER from tab_site where site_name='${OTHER}'")
sql_value(O_L1 "select SUPERIOR_TWO_FINANCE_CENTER from tab_site where site_name='${O_L2}'")
sql_value(A_SITE "select CONFIRM_MONEY - 100 from tab_balance_account where center_name='${S_CENTER}' and site_name='${SITE}'")
sql_value(A_HQ_OUT "select CONFIRM_MONEY - 100 from tab_balance_account where center_name='revu' and site_name='${S_CENTER}'")
sql_value(A_HQ_IN "select CONFIRM_MONEY + 100 from tab_balance_account where center_name='revu' and site_name='${O_L1}'")
sql_value(A_IN_L2 "select CONFIRM_MONEY + 100 from tab_balance_account where center_name='${O_L1}' and site_name='${O_L2}'")
sql_value(A_OTHER "select CONFIRM_MONEY + 100 from tab_balance_account where center_name='${O_L2}' and site_name='${OTHER}'")
# After script 1's 100 in, 300 and the fee of 1 out (transfer_3_limits.txt).
sql_value(A_OTHER_SENT "select CONFIRM_MONEY + 100 - 301 from tab_balance_account where center_name='${O_L2}' and site_name='${OTHER}'")
sql_value(BILL "select min(bill_code) from tab_bill")
sql_value(SUB_ACCOUNTS "select count(*) from tab_balance_account a where a.center_name=(select min(center_name) from tab_balance_account where site_name='${OTHER}' and BL_OPEN=1) and exists(select 1 from tab_site x where x.site_name=a.site_name and x.SUPERIOR_SITE='${OTHER}')")
message(STATUS "${SITE} (${S_CENTER}) sends 100 to ${OTHER} (${O_L2}, ${O_L1})")

foreach(script IN LISTS SCRIPTS)
  hostscript_run("${script}")
endforeach()
hostscript_verify(transfer)
hostscript_shots(transfer_voucher.png transfer_password.png adjustment.png)
