/*
 * Removes temporaries that writers left behind after dying mid-write. temporaryWriterOf reads the
 * writer's process number from a file name, and removeLeftoverTemporaries scans one folder,
 * deleting a regular file only when that process is gone, or a plain ".part" file when asked.
 */
#include "platform/leftover_files.h"

#include "platform/native_file.h" // processGone
#include "platform/utf8_path.h"

#include <limits>
#include <string>
#include <string_view>

namespace k4m {

namespace fs = std::filesystem;

namespace {

bool allDigits(std::string_view text) {
    // Ten digits at most keeps std::stoull from throwing out_of_range.
    if (text.empty() || text.size() > 10) return false;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// `name` ends with `suffix` and has something before it.
bool endsWith(const std::string& name, std::string_view suffix) {
    return name.size() > suffix.size() && name.ends_with(suffix);
}

} // namespace

long temporaryWriterOf(std::string name) {
    for (const std::string_view suffix : {".tmp.part", ".tmp"}) {
        if (endsWith(name, suffix)) {
            name.resize(name.size() - suffix.size());
            // Example: "a.zip.123.4.tmp" loses ".tmp", the counter is "4", the pid is "123", and
            // the result is 123.
            const size_t counterDot = name.rfind('.');
            if (counterDot == std::string::npos || !allDigits(std::string_view(name).substr(counterDot + 1))) return 0;
            const size_t pidDot = name.rfind('.', counterDot - 1);
            // A pid dot at position 0 means nothing names the target, so the name is refused.
            if (pidDot == std::string::npos || pidDot == 0) return 0;
            const std::string pid = name.substr(pidDot + 1, counterDot - pidDot - 1);
            if (!allDigits(pid)) return 0;
            // Ten digits may exceed a long (32 bits on Windows): such a number is no process of this system.
            const unsigned long long number = std::stoull(pid);
            if (number > static_cast<unsigned long long>(std::numeric_limits<long>::max())) return 0;
            return static_cast<long>(number);
        }
    }
    return 0;
}

int removeLeftoverTemporaries(const fs::path& folder, bool partialDownloads) {
    int removed = 0;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        // symlink_status keeps a link from being followed, so only real regular files are ever
        // removed.
        const fs::file_status status = it->symlink_status(ec);
        if (ec || status.type() != fs::file_type::regular) continue;
        const std::string name = utf8Of(it->path().filename());
        const long pid = temporaryWriterOf(name);
        // A name that carries a pid never falls back to the ".part" rule, even with
        // partialDownloads.
        const bool leftover = pid > 0 ? processGone(pid) : partialDownloads && endsWith(name, ".part");
        if (leftover && fs::remove(it->path(), ec)) ++removed;
        // Without clearing, one failed removal would end the loop, whose condition tests ec.
        ec.clear();
    }
    return removed;
}

} // namespace k4m
