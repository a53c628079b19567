#pragma once

#include "core/content_hash.h"
#include "platform/native_file.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace k4m {

// What a finished file holds: its length, its last-modified time (as this system's file clock counts it) and
// the hash of its bytes (core/content_hash.h), taken while the bytes were written.
struct FileDigest {
    std::uint64_t size = 0;
    std::int64_t modified = 0;
    std::uint64_t hash = 0;
    bool operator==(const FileDigest&) const = default;
};

// Called with the final name and the digest of a finished file just before the file takes that name (the
// installation record is written there). What it throws keeps the file from taking the name.
using BeforePlacing = std::function<void(const std::filesystem::path& target, const FileDigest& digest)>;

// An entry being inflated: a new hidden file (".k4m-inflating.<pid>.<n>.tmp") in the destination folder (created when
// missing), renamed to its final place only when the entry is whole. A staged file that is never moved is removed, so
// an entry exists under its name only when its stream inflated whole. Never written through a symbolic link.
class StagedFile {
public:
    // Throws std::system_error when the folder or the file cannot be created.
    explicit StagedFile(const std::string& folder);
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // False when the system refused the bytes (error() says why); the file is then of no use.
    bool write(std::string_view bytes);
    // Closes the file; false when that failed.
    bool finish();
    // Of the bytes written; the last-modified time once finished.
    FileDigest digest() const;
    const std::string& error() const { return m_error; }
    std::error_code systemError() const { return m_file.error(); }
    // Renames the finished file to `target` (replacing a file or a link there, never writing through it); across
    // file systems it is copied beside the target first. `before` runs just before the file takes the name.
    // Throws std::system_error, or what `before` throws.
    void moveTo(const std::filesystem::path& target, const BeforePlacing& before = {});

private:
    std::filesystem::path m_path;
    NativeFile m_file;
    std::string m_error;
    ContentHash m_hash;
    std::int64_t m_modified = 0;
};

// The place of the entry path `relative` ("a/b/c.wav") under `folder`: the folder is created when missing, the
// folders below it one by one, never through a symbolic link (UnsafeEntryName) or over a file
// (std::filesystem::filesystem_error).
std::filesystem::path placeInside(const std::string& folder, const std::string& relative);

// Copies the whole open file `from` to `target` by way of a temporary file beside it, renamed when complete;
// `before` runs just before the rename. Throws std::system_error, or what `before` throws.
void copyIntoPlace(const NativeFile& from, const std::filesystem::path& target, const BeforePlacing& before = {});

// Writes the first channel of the 16-bit two-channel sample file `source` to `target` (bytes 0-1, 4-5, 8-9 and
// so on), streaming, by way of a StagedFile in `stagingFolder` (the destination folder, where the start-up finds
// what a killed run left); `before` runs just before it takes its name. Throws std::system_error, or what
// `before` throws.
void writeMonoDerivative(const std::filesystem::path& source, const std::string& stagingFolder,
                         const std::filesystem::path& target, const BeforePlacing& before = {});

} // namespace k4m
