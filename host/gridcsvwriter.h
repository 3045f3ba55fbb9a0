#pragma once
// A grid as the user sees it, as CSV: visible columns in display order, their titles, the
// painted cell texts (check-box columns: the stored value). UTF-8 with a byte-order mark, so spreadsheet programs read
// the Chinese titles right.

#include <QString>

namespace platform {
class DBGridEh;
}

class GridCsvWriter {
public:
    static QString toCsv(const platform::DBGridEh& grid);
    static bool write(const platform::DBGridEh& grid, const QString& file, QString* error);
    static QString quoted(const QString& field);
};
