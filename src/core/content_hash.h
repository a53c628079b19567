#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace k4m {

// The content hash of the files the installer writes: XXH64 with seed 0, fed piece by piece as the bytes stream
// past, so a file is never read twice for it. XXH64 is a published, fixed algorithm (the value equals what
// "xxhsum -H1" prints for the file), 64 bits wide, so two different files practically never share a value, and
// it runs at memory speed, far faster than inflating the bytes it covers. It guards against change, not against
// an attacker: anyone may compute it.
class ContentHash {
public:
    void update(std::string_view bytes);
    std::uint64_t digest() const;
    std::uint64_t size() const { return m_total; }

    static std::uint64_t of(std::string_view bytes);

private:
    void stripe(const unsigned char* p);

    std::uint64_t m_acc[4] = {0x9E3779B185EBCA87ull + 0xC2B2AE3D27D4EB4Full, 0xC2B2AE3D27D4EB4Full, 0,
                              0 - 0x9E3779B185EBCA87ull};
    unsigned char m_buffer[32] = {};
    std::uint32_t m_buffered = 0;
    std::uint64_t m_total = 0;
};

// A hash as 16 lower-case hexadecimal digits, and back; nothing for any other text.
std::string hashText(std::uint64_t hash);
bool parseHashText(std::string_view text, std::uint64_t& hash);

} // namespace k4m
