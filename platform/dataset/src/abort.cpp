/*
 * Gives the Abort exception its fixed text, that the operation was cancelled.
 */
#include <platform/abort.h>

namespace platform {

const char* Abort::what() const noexcept {
    return "操作已取消";
}

}  // namespace platform
