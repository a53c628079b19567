#include "platform/process_match.h"

#include <algorithm>
#include <cctype>

namespace k4m {

namespace {

std::string asciiLower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string trimmed(const std::string& s) {
    const auto blank = [](unsigned char c) { return c <= ' '; };
    const auto first = std::find_if_not(s.begin(), s.end(), blank);
    const auto last = std::find_if_not(s.rbegin(), s.rend(), blank).base();
    return first < last ? std::string(first, last) : std::string();
}

// The lower-cased text without one final ".exe".
std::string withoutExe(std::string lower) {
    const std::string exe = ".exe";
    if (lower.size() >= exe.size() && lower.compare(lower.size() - exe.size(), exe.size(), exe) == 0)
        lower.resize(lower.size() - exe.size());
    return lower;
}

// Characters, not bytes: "äöü" is three letters however many bytes UTF-8 needs for them.
size_t characterCount(const std::string& s) {
    return static_cast<size_t>(std::count_if(s.begin(), s.end(), [](unsigned char c) { return (c & 0xC0) != 0x80; }));
}

std::string fileNamePart(const std::string& path) {
    const auto cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

} // namespace

std::string programNameKey(const std::string& name) {
    const std::string key = withoutExe(asciiLower(trimmed(name)));
    // A text that short (or one naming no program at all) is part of the names of half the programs of a
    // computer: "e" and "sh" would end the user's shell, editor and everything else.
    if (characterCount(key) < 4) return {};
    if (key.find_first_of("/\\") != std::string::npos) return {};
    const bool namesSomething =
        std::any_of(key.begin(), key.end(), [](unsigned char c) { return std::isalnum(c) || c >= 0x80; });
    return namesSomething ? key : std::string();
}

bool processImageMatches(const std::string& imagePath, const std::string& name, bool prefix) {
    const std::string key = programNameKey(name);
    if (key.empty()) return false;
    const std::string program = withoutExe(asciiLower(fileNamePart(imagePath)));
    return prefix ? program.starts_with(key) : program == key;
}

} // namespace k4m
