# Runs the fee audit script through balance-host's automation runner on a fresh demo database:
#   cmake -DHOST=… -DDBTOOL=… -DSCRIPT=file -DWORK=dir -P run_fee_script.cmake
# The login is the demo's distribution center; what it should see comes from the database.
include("${CMAKE_CURRENT_LIST_DIR}/../../../support/hostscript.cmake")
hostscript_demo()
hostscript_login(LOGIN LOGIN_CODE 分拨中心)
if(LOGIN STREQUAL "")
  message(FATAL_ERROR "the demo printed no 分拨中心 login:\n${HOSTSCRIPT_LOGINS}")
endif()
sql_value(Y "select to_char(sysdate-3,'yyyy-mm-dd') from dual")
sql_value(T "select to_char(sysdate,'yyyy-mm-dd') from dual")
sql_value(CENTER "select SUPERIOR_TWO_FINANCE_CENTER from tab_site where site_name='${LOGIN}'")
set(window "a.scan_site='${LOGIN}' and a.scan_date between to_date('${Y} 12:00:00','yyyy-mm-dd hh24:mi:ss') and to_date('${T} 11:59:59','yyyy-mm-dd hh24:mi:ss') and nvl(a.TRANSFER_OR_DISPATCH_FEE,0)<>0 and nvl(a.bl_balance_id,0)=0")
sql_value(STATIONS "select count(distinct a.PRE_OR_NEXT_STATION) from tab_scan_come a inner join tab_balance_account b on a.PRE_OR_NEXT_STATION=b.site_name inner join tab_site c on a.PRE_OR_NEXT_STATION=c.site_name where ${window} and b.center_name='${CENTER}' and b.bl_open=1")
if(STATIONS LESS 2)
  message(FATAL_ERROR "the demo has ${STATIONS} stations to audit at ${LOGIN} from ${Y} to ${T}; the script needs 2")
endif()
math(EXPR LEFT "${STATIONS} - 2")
sql_value(BEFORE "select sum(CONFIRM_MONEY) from tab_balance_account where center_name='${CENTER}'")
message(STATUS "${LOGIN} audits 2 of ${STATIONS} stations at ${CENTER} (${Y} to ${T})")

hostscript_run("${SCRIPT}")
hostscript_verify(audit)
hostscript_shots(fee_summary.png fee_detail.png)
