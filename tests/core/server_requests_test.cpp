/*
 * Checks the pieces that talk to the download server. TagValue pulls one field out of a bracketed
 * server answer, and the k4m::server helpers build request and static-file URLs from a base
 * address and a customer id. httpsOnly rewrites plain http links, and loadServerConfig reads
 * server.ini over built-in defaults, reporting each rejected value. Most checks are
 * value-parameterized tables whose name field becomes the test's name, so each row is reported on
 * its own. The URL rows are built while the table is evaluated, so the test body only compares two
 * finished strings.
 */
#include "core/server_config.h"
#include "core/server_requests.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

namespace {

// One row: the row's test name, the tag to look up, the whole server answer, and the value
// TagValue must return.
struct TagCase {
    const char* name;
    const char* tag;
    const char* answer;
    const char* expected;
};

class TagValueTest : public testing::TestWithParam<TagCase> {};

// The value runs from just after "[tag=" to the first "]" after it. For example, "[E=a=b[c]d]"
// gives "a=b[c": the "=" and "[" inside are kept, and the first "]" ends it.
TEST_P(TagValueTest, FirstFieldOfTheTagUpToItsClosingBracket) {
    EXPECT_EQ(k4m::TagValue(GetParam().tag, GetParam().answer), GetParam().expected)
        << GetParam().tag << " in " << GetParam().answer;
}

// The last argument turns each row's name into the instance name, so names must stay unique and
// usable as identifiers.
INSTANTIATE_TEST_SUITE_P(
    Cases, TagValueTest,
    testing::Values(TagCase{"FirstTag", "N", "OK[N=Some Customer][E=customer address]", "Some Customer"},
                    TagCase{"SecondTag", "E", "OK[N=Some Customer][E=customer address]", "customer address"},
                    TagCase{"MissingTag", "C", "OK[N=Some Customer][E=customer address]", ""},
                    TagCase{"NoTags", "N", "OK", ""}, TagCase{"UnclosedTag", "N", "OK[N=no end", ""},
                    TagCase{"RepeatedTagGivesTheFirst", "N", "[N=first][N=second]", "first"},
                    TagCase{"TagNameIsCaseSensitive", "n", "OK[N=Upper]", ""}, TagCase{"EmptyValue", "N", "OK[N=]", ""},
                    TagCase{"ValueEndsAtTheFirstClosingBracket", "E", "[E=a=b[c]d]", "a=b[c"},
                    TagCase{"TagInsideText", "N", "x [N=inside text] y", "inside text"}),
    [](const auto& info) { return std::string(info.param.name); });

// The url is built by the helper under test when the row is made, and expected is the exact text
// the server must receive.
struct UrlCase {
    const char* name;
    std::string url;
    std::string expected;
};

class RequestForming : public testing::TestWithParam<UrlCase> {};

TEST_P(RequestForming, ExactlyAsTheServerExpects) {
    EXPECT_EQ(GetParam().url, GetParam().expected);
}

namespace server = k4m::server;
// The base carries no trailing slash; each builder adds the separator itself.
const std::string kBase = "https://vendor.example:8443";
// "  AB12-CD34 \t" is trimmed of its surrounding spaces and tab, then a fixed prefix is put in
// front, giving the id every URL below expects.
const std::string kEid = server::customerEid("  AB12-CD34 \t");

INSTANTIATE_TEST_SUITE_P(
    Urls, RequestForming,
    testing::Values(
        UrlCase{"CustomerEidIsTrimmedAndPrefixed", kEid, "Qm8WAB12-CD34"},
        UrlCase{"Login", server::loginUrl(kBase, kEid), kBase + "/kd4_main.php?COM=1&EID=Qm8WAB12-CD34"},
        UrlCase{"Locations", server::locationsUrl(kBase, kEid), kBase + "/kd4_main.php?COM=3&EID=Qm8WAB12-CD34"},
        UrlCase{"Catalog", server::catalogUrl(kBase, kEid), kBase + "/kd4_main.php?COM=10&EID=Qm8WAB12-CD34"},
        UrlCase{"Manifest", server::manifestUrl(kBase, kEid, "M-77"),
                kBase + "/kd4_main.php?COM=11&EID=Qm8WAB12-CD34&MID=M-77"},
        UrlCase{"Package", server::packageUrl(kBase, kEid, "P1", "D9_1002006"),
                kBase + "/kd4_main.php?COM=13&EID=Qm8WAB12-CD34&PID=P1&DID=D9_1002006"},
        // Values go in as they are: no URL encoding.
        UrlCase{"ValuesAreNotEncoded", server::loginUrl(kBase, server::customerEid("A B&C")),
                kBase + "/kd4_main.php?COM=1&EID=Qm8WA B&C"},
        UrlCase{"StaticLicense", server::staticUrl(kBase, server::kLicensePath),
                kBase + "//mB4xQ7rT2wZ9kN5pV8cL3hY6dS1gF0jE/kd4license.rtf"},
        UrlCase{"StaticVersion", server::staticUrl(kBase, server::kVersionPath),
                kBase + "/mB4xQ7rT2wZ9kN5pV8cL3hY6dS1gF0jE/km4.ver"},
        UrlCase{"RuntimeInstaller", server::runtimeInstallerUrl(kBase, server::kVc64SourceDefault),
                kBase + "//Hq7Wn2Zk5Vb9Xc3M/vcredist_x64.exe"},
        UrlCase{"RuntimeInstallerWithoutLeadingSlash", server::runtimeInstallerUrl(kBase, "Hq7Wn2Zk5Vb9Xc3M/vc.exe"),
                kBase + "/Hq7Wn2Zk5Vb9Xc3M/vc.exe"},
        UrlCase{"HttpsOnlyTurnsEveryHttpIntoHttps", k4m::httpsOnly("http://mirror.example/p?from=http://x"),
                "https://mirror.example/p?from=https://x"},
        UrlCase{"HttpsOnlyLeavesUpperCaseHttp", k4m::httpsOnly("HTTP://mirror.example/p"), "HTTP://mirror.example/p"},
        UrlCase{"HttpsOnlyKeepsHttps", k4m::httpsOnly("https://mirror.example/p"), "https://mirror.example/p"}),
    [](const auto& info) { return std::string(info.param.name); });

// A missing file yields the defaults. In a real file, a trailing slash on Base is removed, and an
// empty Support= gives an empty string instead of the default. Keys that are absent, such as
// ConnectTimeout and Website, keep their defaults, with ConnectTimeout at 30.
TEST(ServerConfig, FileValuesOverDefaultsAndNoTrailingSlash) {
    k4m::test::TempDir dir;
    const k4m::ServerConfig defaults;
    EXPECT_EQ(k4m::loadServerConfig((dir / "missing.ini").string()).base, defaults.base);
    k4m::test::writeFile(dir / "server.ini", "[Server]\r\nBase=https://127.0.0.1:8443/\r\nCAFile=/tmp/ca.pem\r\n"
                                             "StallTimeout=2\r\nSupport=\r\n");
    const auto config = k4m::loadServerConfig((dir / "server.ini").string());
    EXPECT_EQ(config.base, "https://127.0.0.1:8443");
    EXPECT_EQ(config.caFile, "/tmp/ca.pem");
    EXPECT_EQ(config.stallTimeoutSeconds, 2);
    EXPECT_EQ(config.connectTimeoutSeconds, 30);
    EXPECT_EQ(config.support, "");
    EXPECT_EQ(config.website, defaults.website);
    // Only rejected values add problems, so a well-formed file leaves the list empty.
    EXPECT_TRUE(config.problems.empty());
}

struct NonsenseCase {
    const char* name;
    const char* line;
    const char* problem;
};

class ServerConfigNonsense : public testing::TestWithParam<NonsenseCase> {};

// Each row holds one bad line. All three checked values must still equal the defaults, and
// problems must hold exactly that one message.
TEST_P(ServerConfigNonsense, FallsBackToTheDefaultAndSaysSo) {
    k4m::test::TempDir dir;
    const k4m::ServerConfig defaults;
    k4m::test::writeFile(dir / "server.ini", std::string("[Server]\r\n") + GetParam().line + "\r\n");
    const auto config = k4m::loadServerConfig((dir / "server.ini").string());
    EXPECT_EQ(config.base, defaults.base);
    EXPECT_EQ(config.connectTimeoutSeconds, defaults.connectTimeoutSeconds);
    EXPECT_EQ(config.stallTimeoutSeconds, defaults.stallTimeoutSeconds);
    // Each message names server.ini, repeats the line as written and says which default is used
    // instead, so its wording is part of what the test fixes.
    EXPECT_EQ(config.problems, std::vector<std::string>{GetParam().problem});
}

INSTANTIATE_TEST_SUITE_P(
    Values, ServerConfigNonsense,
    testing::Values(
        NonsenseCase{"PlainHttpBase", "Base=http://127.0.0.1:8443",
                     "server.ini: Base=http://127.0.0.1:8443 is not an https address; using https://www.corvane.com"},
        NonsenseCase{"EmptyBase", "Base=", "server.ini: Base= is not an https address; using https://www.corvane.com"},
        NonsenseCase{"SchemeOnly", "Base=https://",
                     "server.ini: Base=https:// is not an https address; using https://www.corvane.com"},
        NonsenseCase{"ZeroStall", "StallTimeout=0",
                     "server.ini: StallTimeout=0 is not a positive number of seconds; using 60"},
        NonsenseCase{"NegativeConnect", "ConnectTimeout=-5",
                     "server.ini: ConnectTimeout=-5 is not a positive number of seconds; using 30"},
        NonsenseCase{"WordForStall", "StallTimeout=soon",
                     "server.ini: StallTimeout=soon is not a positive number of seconds; using 60"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
