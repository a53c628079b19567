/*
 * Computes XXH64 with seed 0 incrementally. update feeds whole 32-byte stripes into four
 * accumulators and keeps any remainder in a 32-byte buffer, which the next call tops up first.
 * digest only reads the state, so it may be called at any point and feeding may go on afterwards.
 * When fewer than 32 bytes were fed in total, the accumulators are never used and digest starts
 * from a fixed constant instead. hashText and parseHashText convert to and from 16 lower-case
 * hexadecimal digits.
 */
#include "core/content_hash.h"

#include <algorithm>
#include <cstring>

namespace k4m {

namespace {

constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87ull;
constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Full;
constexpr std::uint64_t kPrime3 = 0x165667B19E3779F9ull;
constexpr std::uint64_t kPrime4 = 0x85EBCA77C2B2AE63ull;
constexpr std::uint64_t kPrime5 = 0x27D4EB2F165667C5ull;

// Callers pass r from 1 to 31 only. A shift by 64 would be undefined.
constexpr std::uint64_t rotl(std::uint64_t x, int r) {
    return (x << r) | (x >> (64 - r));
}

// Little-endian whatever the processor: the value of a file must not depend on the computer.
std::uint64_t read64(const unsigned char* p) {
    std::uint64_t v = 0;
    // p[7] is shifted in first, so p[0] ends as the lowest byte: bytes 01 00 00 00 00 00 00 00
    // read as 1.
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

std::uint32_t read32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint64_t mix(std::uint64_t acc, std::uint64_t input) {
    acc += input * kPrime2;
    acc = rotl(acc, 31);
    return acc * kPrime1;
}

std::uint64_t mergeRound(std::uint64_t acc, std::uint64_t value) {
    acc ^= mix(0, value);
    return acc * kPrime1 + kPrime4;
}

} // namespace

void ContentHash::stripe(const unsigned char* p) {
    for (int i = 0; i < 4; ++i)
        m_acc[i] = mix(m_acc[i], read64(p + std::ptrdiff_t{8} * i));
}

void ContentHash::update(std::string_view bytes) {
    auto p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t left = bytes.size();
    m_total += left;
    if (m_buffered > 0) {
        // For example, with 10 bytes buffered, an update of 50 bytes takes 22 to fill the buffer
        // and stripes it. The 28 bytes left are fewer than 32, so they are buffered.
        const size_t take = std::min<size_t>(left, 32 - m_buffered);
        std::memcpy(m_buffer + m_buffered, p, take);
        m_buffered += static_cast<std::uint32_t>(take);
        p += take;
        left -= take;
        if (m_buffered < 32) return;
        stripe(m_buffer);
        m_buffered = 0;
    }
    for (; left >= 32; p += 32, left -= 32)
        stripe(p);
    if (left > 0) {
        std::memcpy(m_buffer, p, left);
        m_buffered = static_cast<std::uint32_t>(left);
    }
}

std::uint64_t ContentHash::digest() const {
    std::uint64_t h;
    // The total, not the buffer, picks the path. For 40 bytes, one stripe was mixed and 8 bytes
    // wait in the buffer, so the accumulator path is taken.
    if (m_total >= 32) {
        h = rotl(m_acc[0], 1) + rotl(m_acc[1], 7) + rotl(m_acc[2], 12) + rotl(m_acc[3], 18);
        for (const std::uint64_t acc : m_acc)
            h = mergeRound(h, acc);
    } else {
        h = kPrime5; // + the seed, 0
    }
    h += m_total;
    const unsigned char* p = m_buffer;
    size_t left = m_buffered;
    // The buffered tail has at most 31 bytes, taken 8, then 4, then 1 at a time. A tail of 13 goes
    // through one 8-byte step, one 4-byte step and one single byte.
    for (; left >= 8; p += 8, left -= 8) {
        h ^= mix(0, read64(p));
        h = rotl(h, 27) * kPrime1 + kPrime4;
    }
    if (left >= 4) {
        h ^= static_cast<std::uint64_t>(read32(p)) * kPrime1;
        h = rotl(h, 23) * kPrime2 + kPrime3;
        p += 4;
        left -= 4;
    }
    for (; left > 0; ++p, --left) {
        h ^= *p * kPrime5;
        h = rotl(h, 11) * kPrime1;
    }
    h ^= h >> 33;
    h *= kPrime2;
    h ^= h >> 29;
    h *= kPrime3;
    h ^= h >> 32;
    return h;
}

std::uint64_t ContentHash::of(std::string_view bytes) {
    ContentHash hash;
    hash.update(bytes);
    return hash.digest();
}

std::string hashText(std::uint64_t hash) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text(16, '0');
    // Digits are filled from the right, lowest nibble first. The text always has 16 characters,
    // leading zeros included.
    for (int i = 15; i >= 0; --i, hash >>= 4)
        text[static_cast<size_t>(i)] = kDigits[hash & 15];
    return text;
}

bool parseHashText(std::string_view text, std::uint64_t& hash) {
    if (text.size() != 16) return false;
    std::uint64_t value = 0;
    for (const char c : text) {
        int digit;
        // Upper-case digits are rejected, so only the form hashText writes is parsed.
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else
            return false;
        value = value << 4 | static_cast<std::uint64_t>(digit);
    }
    // On any failure, hash keeps its previous value.
    hash = value;
    return true;
}

} // namespace k4m
