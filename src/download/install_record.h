#pragma once

#include "download/installed_file.h"
#include "platform/native_file.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace k4m {

struct InstallTargets;

// The installation record: every file the installer has written, so that the uninstall removes exactly those
// and a later check can tell a changed or missing file. It lies beside the manager profile, as
// "installed-files.txt" in the installer folder, and only grows: a line is appended before its file takes its
// final name, so a process killed at any moment leaves no file under its final name that the record misses (it
// may name a file that never arrived, which harms nobody). The record is flushed to disk after each package.
//
// Format: UTF-8 text, one line per written file, each ended by a line feed:
//
//     <package> TAB <root> TAB <path> TAB <size> TAB <modified> TAB <hash> TAB <check> LF
//
//   package   the package id (the name of its file in the cache)
//   root      the folder the path is relative to: "data" (the data folder), "product" (the product folder),
//             "common" (the common application data folder), "kd3data" (the previous generation's data
//             folder, for sounds installed there), "protools", "vst64", "vst32" (the plug-in folders). A
//             record names folders, not places: after the data folder was moved, "data" is the new one
//   path      the file's names below the root, joined by "/"; in each name "%", TAB, "/", "\" and the bytes
//             below 0x20 and 0x7F are written as "%" and two upper-case hexadecimal digits
//   size      the file's length in bytes, decimal
//   modified  the file's last-modified time as this system's file clock counts it, decimal; only compared
//             for equality, on the computer that wrote it
//   hash      the XXH64 (seed 0) of the file's bytes, 16 lower-case hexadecimal digits (core/content_hash.h)
//   check     the XXH64 of the line's text before the TAB that precedes this field, 16 lower-case digits
//
// Lines beginning with "#" are comments; the record starts with one ("#K4M installed files 1"). A reader
// ignores every line that breaks a rule above: a wrong check, an unknown root, an empty name, a "." or ".."
// name, a name that holds a separator or a drive after decoding, a number that is not one, and the text after
// the last line feed (a line cut short when the process died). The same path may appear more than once (a
// package installed again, an update); each line is a version of the file that the manager wrote there.

enum class RecordRoot { Data, Product, Common, Kd3Data, ProTools, Vst64, Vst32 };

inline constexpr const char* kInstallRecordName = "installed-files.txt";
inline constexpr std::string_view kInstallRecordHeader = "#K4M installed files 1\n";

const char* rootTag(RecordRoot root);
std::optional<RecordRoot> rootOfTag(std::string_view tag);

struct RecordedFile {
    std::string package;
    RecordRoot root = RecordRoot::Data;
    std::vector<std::string> names; // the path below the root, one name each
    FileDigest digest;
    bool operator==(const RecordedFile&) const = default;
};

// The line of one file, with its line feed.
std::string recordLine(const RecordedFile& file);
// The file one line names (without its line feed); nothing when the line breaks a rule.
std::optional<RecordedFile> parseRecordLine(std::string_view line);
// The files of every valid line of a record's text, in order.
std::vector<RecordedFile> parseRecord(std::string_view text);

// The largest record read; a larger file is not the manager's.
inline constexpr std::uintmax_t kMaxRecordBytes = std::uintmax_t{512} << 20;

// The files a record names; none when there is no record. Throws std::system_error when something else is at
// its place (a link, which is never followed, a folder) or it cannot be read.
std::vector<RecordedFile> readInstallRecord(const std::filesystem::path& file);

// The folders of one installation run that recorded paths are relative to; empty: none.
struct RecordRoots {
    std::string data;
    std::string product;
    std::string common;
    std::string kd3Data;
    std::string proTools;
    std::string vst64;
    std::string vst32;

    std::string folderOf(RecordRoot root) const;
    // The root `target` lies under, with its names below it: of the roots holding it, the one nearest to it.
    // Nothing when no root holds it.
    std::optional<std::pair<RecordRoot, std::vector<std::string>>> locate(const std::filesystem::path& target) const;
};
RecordRoots recordRootsOf(const InstallTargets& targets);

// Appends to the record while an installation runs; used by one thread. The file is opened at the first
// record(): a record a killed run left with a line cut short (or with lines repeated) is first rewritten whole,
// so the next line never joins a torn one.
class InstallRecorder {
public:
    // Without a file (no installer folder is known) nothing is recorded.
    InstallRecorder(std::filesystem::path file, RecordRoots roots);
    ~InstallRecorder();
    InstallRecorder(const InstallRecorder&) = delete;
    InstallRecorder& operator=(const InstallRecorder&) = delete;

    // Records the file of `package` that is about to take the name `target`. Throws std::runtime_error when no
    // root holds `target` or the record cannot be written: the file must then not take its name.
    void record(const std::string& package, const std::filesystem::path& target, const FileDigest& digest);
    // Flushes what was appended to the disk (also done when the package changes and at the end).
    void sync();

private:
    void open();

    std::filesystem::path m_path;
    RecordRoots m_roots;
    NativeFile m_file;
    std::string m_package; // of the last line
    bool m_unsynced = false;
};

// The size, last-modified time and hash of the regular file at `path` as it is now, read without following a
// link; nothing when there is no regular file there or it cannot be read.
std::optional<FileDigest> digestOfFile(const std::filesystem::path& path);

} // namespace k4m
