/*
 * Builds the error that carries a message, offset and token.
 */
#include "sqlt/sqlerror.h"

namespace sqlt {

SqlError::SqlError(std::string msg, size_t offset, std::string token)
    : std::runtime_error(std::move(msg)), offset_(offset), token_(std::move(token)) {}

}  // namespace sqlt
