#pragma once
// A local data set failure (read-only data set, unknown field, bad value, wrong state).
// what() is UTF-8 text a clerk can read.

#include <QString>
#include <platform/dataset_export.h>
#include <stdexcept>

namespace platform {

class BALANCE_DATASET_EXPORT DataSetError : public std::runtime_error {
public:
    explicit DataSetError(const QString& message);
    QString message() const { return QString::fromUtf8(what()); }
};

}  // namespace platform
