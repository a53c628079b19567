// The content hash is XXH64 with seed 0: the values below are those of the reference library (xxhsum -H1), for
// every length class of the algorithm (under 4, 4 to 7, 8 to 31, whole 32-byte stripes with and without a tail).
#include "core/content_hash.h"

#include <gtest/gtest.h>

namespace {

using k4m::ContentHash;

std::string pattern(size_t n) {
    std::string bytes(n, '\0');
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<char>((i * 131 + 7) & 255);
    return bytes;
}

struct Known {
    size_t length;
    const char* hash;
};
constexpr Known kKnown[] = {
    {0, "ef46db3751d8e999"},  {1, "a96c7f0ce858bbb7"},   {3, "bed43740ee6332bb"},    {4, "fa212ae44b3bb23d"},
    {7, "2744460dd675d2c0"},  {8, "994b676b71ce94dd"},   {12, "b92f588ce720786e"},   {31, "6711d55e306b5d8f"},
    {32, "07f7b8e3bc5d6e25"}, {33, "09f85eeb4e1cbe9f"},  {63, "b7c9968c066cb6a5"},   {64, "50d4159a0411632e"},
    {65, "d277176bff863efc"}, {100, "9ddada11d3dc2d8f"}, {1000, "0bf0bdbcc82eb373"}, {1 << 20, "1b13a8085220794b"},
};

TEST(ContentHash, EqualsTheReferenceXxh64ForEveryLengthClass) {
    for (const Known& k : kKnown) {
        SCOPED_TRACE(k.length);
        EXPECT_EQ(k4m::hashText(ContentHash::of(pattern(k.length))), k.hash);
    }
    EXPECT_EQ(k4m::hashText(ContentHash::of("Kandoro")), "a85950f434da90fe");
}

// The installer feeds whatever piece sizes inflation gives: the value never depends on them.
TEST(ContentHash, PiecesOfAnySizeGiveTheWholeValue) {
    const std::string bytes = pattern(1000);
    for (const size_t piece : {1u, 3u, 31u, 32u, 33u, 64u, 999u}) {
        SCOPED_TRACE(piece);
        ContentHash hash;
        for (size_t at = 0; at < bytes.size(); at += piece)
            hash.update(std::string_view(bytes).substr(at, piece));
        EXPECT_EQ(k4m::hashText(hash.digest()), "0bf0bdbcc82eb373");
        EXPECT_EQ(hash.size(), 1000u);
    }
}

TEST(ContentHash, TextFormReadsBackAndRefusesEverythingElse) {
    std::uint64_t value = 0;
    EXPECT_TRUE(k4m::parseHashText("0bf0bdbcc82eb373", value));
    EXPECT_EQ(value, 0x0bf0bdbcc82eb373ull);
    for (const char* bad :
         {"", "0bf0bdbcc82eb37", "0bf0bdbcc82eb3733", "0BF0BDBCC82EB373", "0bf0bdbcc82eb37g", " bf0bdbcc82eb373"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(k4m::parseHashText(bad, value));
    }
}

} // namespace
