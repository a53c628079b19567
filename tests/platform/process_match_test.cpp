/*
 * Parameterized and plain tests that pin down the rules of processImageMatches, programNameKey and
 * splitParameters. Each MatchCase row gives an image path, a configured name, whether prefix
 * matching applies and the expected result. The lambda at the end of the instantiation turns each
 * row's name into the test's name, so a failing rule is reported by what it checks.
 */
#include "platform/command_line.h"
#include "platform/process_match.h"

#include <gtest/gtest.h>

namespace {

// One row of the table. Its name becomes a gtest test name, so it may hold only letters, digits
// and underscores.
struct MatchCase {
    const char* name;
    const char* image;
    const char* processName;
    // True asks whether the file name starts with the name; false asks for the whole file name.
    bool prefix;
    bool expected;
};

class ProcessMatch : public testing::TestWithParam<MatchCase> {};

TEST_P(ProcessMatch, FileNameWithoutExeInAnyCaseEqualsOrStartsWithTheName) {
    const auto& c = GetParam();
    // The streamed inputs appear only on failure and show which row broke without decoding the
    // parameter index.
    EXPECT_EQ(k4m::processImageMatches(c.image, c.processName, c.prefix), c.expected)
        << c.image << " / " << c.processName << " / prefix " << c.prefix;
}

// Taken together, the rows require that only the file name after the last slash is compared, case
// is ignored, ".exe" is optional on either side and the entry is trimmed. Names of fewer than four
// characters, or with no letter or digit, match nothing, and a row with four letters matches.
INSTANTIATE_TEST_SUITE_P(
    Rules, ProcessMatch,
    testing::Values(
        MatchCase{"UpperCaseImageMatchesExactly", "/opt/x/KANDORO4.EXE", "kandoro4.exe", false, true},
        MatchCase{"ExactNameWithoutExeMatchesAnImageWithIt", "/opt/x/Studio.exe", "studio", false, true},
        MatchCase{"ExactNameWithExeMatchesAnImageWithout", "/opt/x/kandoro4", "Kandoro4.exe", false, true},
        MatchCase{"LongerFileNameDoesNotMatchExactly", "/opt/x/kandoro4.exe.bak", "kandoro4.exe", false, false},
        MatchCase{"ExactNeedsTheWholeName", "/opt/x/myDAW64.exe", "mydaw", false, false},
        MatchCase{"PrefixMatchesALongerName", "/opt/x/myDAW64.exe", "myDAW", true, true},
        // the entry is compared in any case, whatever case the server wrote it in
        MatchCase{"PrefixIgnoresTheEntrysCase", "/opt/x/zz-k4mhost-a.exe", "ZZ-K4MHOST", true, true},
        MatchCase{"PrefixWithExeMatchesTheSameProgram", "/opt/x/zz-k4mhost.EXE", "zz-k4mhost.exe", true, true},
        MatchCase{"PrefixTrimsTheEntry", "/opt/x/zz-k4mhost-a", " zz-k4mhost\t", true, true},
        // a name inside another never matches: the attack with "sh" and "e"
        MatchCase{"TextInsideTheNameIsNoMatch", "/opt/x/myDAW64.exe", "DAW64", true, false},
        MatchCase{"PrefixLooksOnlyAtTheFileName", "/opt/mydaw/other.exe", "mydaw", true, false},
        MatchCase{"OneLetterMatchesNothing", "/opt/x/e", "e", true, false},
        MatchCase{"TwoLettersMatchNothing", "/opt/x/sh", "sh", false, false},
        MatchCase{"ThreeLettersMatchNothing", "/opt/x/DAW.EXE", "daw", true, false},
        MatchCase{"ThreeLettersAndExeMatchNothing", "/opt/x/daw.exe", "daw.exe", false, false},
        MatchCase{"ThreeCharactersOfSixBytesMatchNothing", "/opt/x/\xC3\xA4\xC3\xB6\xC3\xBC",
                  "\xC3\xA4\xC3\xB6\xC3\xBC", false, false},
        MatchCase{"FourLettersMatch", "/opt/x/zzk4.exe", "zzk4", false, true},
        MatchCase{"ExeAloneMatchesNothing", "/opt/x/.exe", ".exe", true, false},
        MatchCase{"BlankMatchesNothing", "/opt/x/    ", "    ", true, false},
        MatchCase{"EmptyNameNeverMatches", "/opt/x/anything", "", true, false},
        MatchCase{"NoLetterOrDigitMatchesNothing", "/opt/x/----.exe", "----", true, false},
        MatchCase{"APathIsNoProgramName", "/opt/x/zz-k4mhost", "/opt/x/zz-k4mhost", false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The key drops blanks, case and ".exe", and turns too short a rest into an empty string: "e.exe"
// leaves "e", one letter, so the result is "".
TEST(ProgramNameKey, IsTheTrimmedLowerCaseNameWithoutExeOrNothing) {
    EXPECT_EQ(k4m::programNameKey(" Studio One.EXE "), "studio one");
    EXPECT_EQ(k4m::programNameKey("kandoro4.exe"), "kandoro4");
    EXPECT_EQ(k4m::programNameKey("sh"), "");
    EXPECT_EQ(k4m::programNameKey("e.exe"), "");
    EXPECT_EQ(k4m::programNameKey("xxx"), ""); // the "no last host" sentinel
}

// Runs of blanks separate parameters and quotes are removed. A quoted empty string yields one
// empty parameter, while an empty line yields none.
TEST(SplitParameters, BlanksSeparateQuotesGroup) {
    using V = std::vector<std::string>;
    EXPECT_EQ(k4m::splitParameters("CPY ALL"), (V{"CPY", "ALL"}));
    EXPECT_EQ(k4m::splitParameters("DLT [6][A]"), (V{"DLT", "[6][A]"}));
    EXPECT_EQ(k4m::splitParameters("  /norestart   /q "), (V{"/norestart", "/q"}));
    EXPECT_EQ(k4m::splitParameters("-S \"/a b/x\""), (V{"-S", "/a b/x"}));
    EXPECT_EQ(k4m::splitParameters("\"\""), (V{""}));
    EXPECT_TRUE(k4m::splitParameters("").empty());
}

} // namespace
