/*
 * Thin adapters between the demo's std::string interface and the Qt-based password code. Login
 * records are created and checked by bauth::PasswordRecord, while transfer passwords take a
 * separate path through GBK and MD5.
 */
#include "demo/passwordhash.h"

#include "gbktext.h"

#include <bauth/passwordrecord.h>

#include <QCryptographicHash>

#include <stdexcept>

// The demo writes login records in exactly the form the server checks them, so it makes them
// with the server's own code.

namespace demo {
namespace {

// Passes the length explicitly, so the view needs no terminating null and embedded nulls are kept.
QByteArray bytes(std::string_view text) {
    return QByteArray(text.data(), qsizetype(text.size()));
}

}  // namespace

// The result is hex, two characters for each derived byte.
std::string PasswordHash::pbkdf2Hex(std::string_view password, std::string_view salt, int iterations, size_t length) {
    if (iterations < 1) throw std::invalid_argument("PBKDF2 needs at least one iteration");
    return bauth::PasswordRecord::pbkdf2Sha256(bytes(password), bytes(salt), iterations, int(length))
        .toHex()
        .toStdString();
}

std::string PasswordHash::make(std::string_view password, std::string_view salt, int iterations) {
    return bauth::PasswordRecord::make(bytes(password), bytes(salt), iterations).toStdString();
}

std::string PasswordHash::make(std::string_view password, int iterations) {
    return bauth::PasswordRecord::make(bytes(password), iterations).toStdString();
}

bool PasswordHash::verify(std::string_view password, std::string_view record) {
    return bauth::PasswordRecord::verify(bytes(password), QString::fromUtf8(bytes(record)));
}

std::string TransferPassword::hash(std::string_view utf8Password) {
    // The digest covers the GBK bytes, so hashing the UTF-8 form of a Chinese password would give
    // a different value.
    const std::string gbk = GbkText::fromUtf8(utf8Password);
    return QCryptographicHash::hash(bytes(gbk), QCryptographicHash::Md5).toHex().toStdString();
}

}  // namespace demo

// Changing either default alone stops the build.
static_assert(demo::PasswordHash::kIterations == bauth::PasswordRecord::kDefaultIterations,
              "the demo writes records the login keeps as they are");
