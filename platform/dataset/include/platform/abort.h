#pragma once
// A silent abandon: a "before" handler throws it (or returns false) to stop an operation
// without a message. Callers that show errors ignore it.

#include <exception>
#include <platform/dataset_export.h>

namespace platform {

class BALANCE_DATASET_EXPORT Abort : public std::exception {
public:
    const char* what() const noexcept override;
};

}  // namespace platform
