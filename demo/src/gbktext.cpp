/*
 * Converts UTF-8 text to GBK bytes through iconv, returning pure ASCII unchanged and throwing when
 * no converter is available or the text cannot be converted.
 */
#include "gbktext.h"

#include <cerrno>
#include <iconv.h>
#include <stdexcept>

namespace demo {

std::string GbkText::fromUtf8(std::string_view utf8) {
    bool ascii = true;
    for (char c : utf8) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) return std::string(utf8);

    iconv_t cd = iconv_open("GBK", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("GBK conversion is not available on this system");
    std::string in(utf8);
    // Always roomy enough, since a GBK character takes at most two bytes: 5 input bytes get 14,
    // and resize() cuts the unused tail.
    std::string out(in.size() * 2 + 4, '\0');
    char* inPtr = in.data();
    size_t inLeft = in.size();
    char* outPtr = out.data();
    size_t outLeft = out.size();
    const size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    if (rc == static_cast<size_t>(-1))
        throw std::runtime_error("the password holds characters outside the GBK code page");
    out.resize(out.size() - outLeft);
    return out;
}

}  // namespace demo
