#pragma once

#include <string>

namespace k4m {

// What a program name from the host list (or one of the manager's own exact names) stands for: the text
// trimmed, without a final ".exe", in lower case. Empty when that cannot name one program: fewer than four
// characters ("e", "sh", "exe"), a blank or generic entry (".exe", no letter or digit at all), or a path.
std::string programNameKey(const std::string& name);

// Whether a running process whose program file is `imagePath` matches `name`: the file name, without ".exe"
// and in any letter case, equals the name's key, or with `prefix` starts with it ("myDAW" matches
// "MyDAW64.exe", never "NotMyDAW.exe"). A name without a key matches nothing.
bool processImageMatches(const std::string& imagePath, const std::string& name, bool prefix);

} // namespace k4m
