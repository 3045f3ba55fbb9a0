#pragma once
// Identifies one record of one data set for as long as the record lives: stable across
// sorting and filtering, invalid once the record is deleted or the data set is closed.

#include <QtGlobal>

namespace platform {

struct Bookmark {
    quint64 epoch = 0;  // which opening of which data set; 0 = no bookmark
    quint32 slot = 0;

    bool isNull() const { return epoch == 0; }
    friend bool operator==(const Bookmark&, const Bookmark&) = default;
};

}  // namespace platform
