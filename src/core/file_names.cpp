/*
 * Checks a server-given name by its length, by refusing names made of dots and blanks alone, and
 * then byte by byte for control and reserved characters. Bytes from 0x80 up pass, so UTF-8 names
 * are allowed.
 */
#include "core/file_names.h"

namespace k4m {

bool isPlainFileName(std::string_view name) {
    if (name.empty() || name.size() > 200 || name.find_first_not_of(". ") == std::string_view::npos) return false;
    for (const unsigned char c : name) {
        if (c < 0x20 || c == 0x7F) return false;
        if (std::string_view("/\\:*?\"<>|").find(static_cast<char>(c)) != std::string_view::npos) return false;
    }
    return true;
}

} // namespace k4m
