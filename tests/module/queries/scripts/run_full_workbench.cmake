# The workbench on a full-size demo through balance-host's automation runner, by hand (not a test:
# the demo alone takes about 90 s to make):
#   balance-db demo FULL.db --sites 2000 --days 90 --password demo1234
#   cmake -DHOST=build/host/balance-host -DDBTOOL=build/tools/balance-db/balance-db -DDB=FULL.db
#         -DWORK=dir -P tests/module/queries/scripts/run_full_workbench.cmake
# The dates, the site and the expected counts come from the database.
include("${CMAKE_CURRENT_LIST_DIR}/../../support/hostscript.cmake")
foreach(var HOST DBTOOL DB WORK)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()
file(MAKE_DIRECTORY "${WORK}")
set(PASSWORD demo1234)
set(CENTER 直营财务中心)
set(CODE 1000021)
sql_value(MAN "select employee_name from tab_employee where employee_code='${CODE}'")
sql_value(TODAY "select to_char(max(balance_date),'yyyy-mm-dd') from tab_balance_detail")
sql_value(SNAPSHOT "select to_char(max(select_time),'yyyy-mm-dd hh24:mi:ss') from tab_balance_time_site")
sql_value(FROM "select to_char(to_date('${TODAY}','yyyy-mm-dd')-30,'yyyy-mm-dd') from dual")
sql_value(ACCOUNTS "select count(*) from tab_balance_account where (center_name='${CENTER}' or site_name='${CENTER}') and bl_open=1")
sql_value(SITE "select site_name from (select site_name, count(*) n from tab_balance_detail where center_name='${CENTER}' and bl_confirm=1 and balance_date between to_date('${FROM} 00:00:00','yyyy-mm-dd hh24:mi:ss') and to_date('${TODAY} 23:59:59','yyyy-mm-dd hh24:mi:ss') group by site_name order by n desc, site_name) where rownum=1")
sql_value(SITE_DETAILS "select count(*) from tab_balance_detail where center_name='${CENTER}' and site_name='${SITE}' and bl_confirm=1 and balance_date between to_date('${FROM} 00:00:00','yyyy-mm-dd hh24:mi:ss') and to_date('${TODAY} 23:59:59','yyyy-mm-dd hh24:mi:ss')")
message(STATUS "${CENTER}: ${ACCOUNTS} accounts, snapshot ${SNAPSHOT}; ${SITE}: ${SITE_DETAILS} details ${FROM} .. ${TODAY}")
hostscript_run("${CMAKE_CURRENT_LIST_DIR}/workbench_full.txt")
hostscript_verify(workbench)
hostscript_shots(full-balance.png full-snapshot.png full-trend.png full-details.png full-daily.png full-dailychart.png)
