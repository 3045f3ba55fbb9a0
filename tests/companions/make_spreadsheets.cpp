// Writes the office-suite spreadsheets the import tests read, through libxlsxwriter. A program
// of its own: libxlsxwriter's minizip and QuaZip export the same function names, so the two
// are never linked into one test process (the product loads the writer bound deep).
//
//   make_spreadsheets office FILE
#include <xlsxwriter.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

// The entry columns with shared strings, numbers, a date, numbers as text, an empty row, a
// formula's cached value, 12 decimals and a site merged over two rows.
void writeOfficeXlsx(const char* path) {
    lxw_workbook* wb = workbook_new(path);
    lxw_worksheet* ws = workbook_add_worksheet(wb, "罚款");
    lxw_format* date = workbook_add_format(wb);
    format_set_num_format(date, "yyyy-mm-dd hh:mm:ss");
    const char* titles[] = {"结算网点", "结算类型", "金额", "运单号", "备注", "日期", "多余的列"};
    for (int c = 0; c < 7; ++c) worksheet_write_string(ws, 0, lxw_col_t(c), titles[c], nullptr);
    // row 2: a plain good row
    worksheet_write_string(ws, 1, 0, "网点1", nullptr);
    worksheet_write_string(ws, 1, 1, "罚款", nullptr);
    worksheet_write_number(ws, 1, 2, 30, nullptr);
    worksheet_write_string(ws, 1, 3, "880000000001", nullptr);
    worksheet_write_string(ws, 1, 4, "=\"1\" -- 'x' #注", nullptr);
    lxw_datetime d{2026, 12, 1, 9, 30, 0};
    worksheet_write_datetime(ws, 1, 5, &d, date);
    worksheet_write_string(ws, 1, 6, "不导入", nullptr);
    // row 3: an amount as text with a thousands separator, a waybill as a number
    worksheet_write_string(ws, 2, 0, "网点2", nullptr);
    worksheet_write_string(ws, 2, 2, "1,234.50", nullptr);
    worksheet_write_number(ws, 2, 3, 880000000002.0, nullptr);
    // row 4 empty; row 5: a formula with its cached value
    worksheet_write_string(ws, 4, 0, "网点1", nullptr);
    worksheet_write_formula_num(ws, 4, 2, "=10+20", nullptr, 30);
    // row 6: 12 decimals
    worksheet_write_string(ws, 5, 0, "网点1", nullptr);
    worksheet_write_number(ws, 5, 2, 1.123456789012, nullptr);
    // rows 7-8: the site merged over both
    worksheet_merge_range(ws, 6, 0, 7, 0, "网点2", nullptr);
    worksheet_write_number(ws, 6, 2, 5, nullptr);
    worksheet_write_number(ws, 7, 2, 6.1, nullptr);
    // row 9: no site
    worksheet_write_number(ws, 8, 2, 7, nullptr);
    // row 10: a date where the amount goes, an amount of zero
    worksheet_write_string(ws, 9, 0, "网点1", nullptr);
    worksheet_write_number(ws, 9, 2, 0, nullptr);
    if (workbook_close(wb) != LXW_NO_ERROR) throw std::runtime_error("libxlsxwriter failed");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || std::strcmp(argv[1], "office") != 0) {
        std::fprintf(stderr, "usage: make_spreadsheets office FILE\n");
        return 2;
    }
    try {
        writeOfficeXlsx(argv[2]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
