/*
 * Passes the message to std::runtime_error as UTF-8, so what() returns UTF-8.
 */
#include <platform/dataseterror.h>

namespace platform {

DataSetError::DataSetError(const QString& message) : std::runtime_error(message.toStdString()) {}

}  // namespace platform
