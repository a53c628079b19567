/*
 * Converts text between UTF-8 std::string and UTF-16 std::wstring with the Windows conversion
 * calls. Each direction works in two passes: the first asks for the length in the target encoding,
 * the second fills a buffer of exactly that size. Empty input returns empty text without calling
 * Windows.
 */
#include "platform/win/wide_text.h"

#include <windows.h>

namespace k4m::win {

std::wstring wide(const std::string& utf8) {
    if (utf8.empty()) return {};
    // With no output buffer, the call only counts the wide characters needed: the three bytes of
    // "äb" give 2.
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring text(static_cast<size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(), size);
    return text;
}

std::string narrow(const std::wstring& utf16) {
    if (utf16.empty()) return {};
    const int size =
        ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), text.data(), size, nullptr,
                          nullptr);
    return text;
}

std::string narrow(const wchar_t* utf16) {
    // A null pointer gives empty text rather than being read as a string.
    return utf16 == nullptr ? std::string() : narrow(std::wstring(utf16));
}

} // namespace k4m::win
