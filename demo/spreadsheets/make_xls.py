#!/usr/bin/python3
# Writes fines.xls, the old-format sample the import tests read (python3-xlwt, run once; the
# .xls is committed so neither the build nor the tests need xlwt).
import datetime
import xlwt

book = xlwt.Workbook(encoding="utf-8")
sheet = book.add_sheet("罚款")
date = xlwt.easyxf(num_format_str="yyyy-mm-dd hh:mm:ss")
rows = [
    ["结算网点", "结算类型", "金额", "运单号", "备注", "日期"],
    ["网点1", "罚款", 30, "880000000001", '称"重"不符 -- 见#12', datetime.datetime(2026, 12, 1, 9, 30, 0)],
    ["网点2", "罚款", "1,234.50", 880000000002, "", datetime.datetime(2026, 12, 2, 0, 0, 0)],
    [],
    ["", "罚款", 12, "880000000003", "没有网点", None],
    ["网点1", "罚款", "abc", "880000000004", "金额不是数字", None],
]
for r, row in enumerate(rows):
    for c, value in enumerate(row):
        if value is None or value == "":
            continue
        if isinstance(value, datetime.datetime):
            sheet.write(r, c, value, date)
        else:
            sheet.write(r, c, value)
book.save("fines.xls")
