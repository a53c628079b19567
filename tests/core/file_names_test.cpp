// The one rule for ids the server gives that become file names (cached packages, offline manifests).
#include "core/file_names.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// Accepted names include non-ASCII letters, a leading dot and up to 200 characters. Refused are
// the empty name, names made only of dots or ending in a blank, any path separator, a colon,
// wildcard, quote and angle characters, and control characters including NUL and DEL.
TEST(PlainFileName, OnlyOneNameThatStaysInItsFolderOnEverySystem) {
    struct Case {
        std::string name;
        bool plain;
    };
    // The NUL case is built with an explicit length of 5 because a plain literal would end at the
    // NUL.
    for (const Case& c : {
             Case{"CORE", true},
             Case{"BRUSH Дми", true},
             Case{"core_win64_4.1.0", true},
             Case{".hidden", true},
             Case{std::string(200, 'a'), true},
             Case{std::string(201, 'a'), false},
             Case{"", false},
             Case{".", false},
             Case{"..", false},
             Case{"...", false},
             Case{".. ", false},
             Case{" ", false},
             Case{"../core", false},
             Case{"a/b", false},
             Case{"a\\b", false},
             Case{"C:core", false},
             Case{"core:stream", false},
             Case{"co*re", false},
             Case{"co?re", false},
             Case{"co\"re", false},
             Case{"<core>", false},
             Case{"co|re", false},
             Case{"co\nre", false},
             Case{std::string("co\0re", 5), false},
             Case{"co\x7Fre", false},
         }) {
        // The name is quoted in the failure message so a blank or empty name stays visible.
        EXPECT_EQ(k4m::isPlainFileName(c.name), c.plain) << "'" << c.name << "'";
    }
}

} // namespace
