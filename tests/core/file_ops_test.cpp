/*
 * Exercises the file helpers against real folders in a temporary directory. removeTree must delete
 * a tree without ever leaving it through links, a folder swapped for a link, or a mount point.
 * copyFileReplacing must replace a link rather than write through it, and must leave nothing
 * behind on failure. copyTree must merge a source tree into an existing one. The race and mount
 * tests depend on the operating system, and the mount test skips itself where mounting is refused.
 */
#include "core/file_ops.h"
#include "folder_swapper.h"
#include "temp_dir.h"

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

namespace fs = std::filesystem;
using k4m::test::readFile;
using k4m::test::TempDir;
using k4m::test::writeFile;

namespace {

TEST(RemoveTree, RemovesEverythingButNeverFollowsALinkOutOfTheFolder) {
    TempDir dir;
    writeFile(dir / "outside/precious.txt", "keep");
    writeFile(dir / "tree/a/b/file.txt", "x");
    // A folder link and a file link inside the tree both point outside it; only the links
    // themselves may be removed.
    fs::create_directory_symlink(dir / "outside", dir / "tree/a/link-to-outside");
    fs::create_symlink(dir / "outside/precious.txt", dir / "tree/file-link");
    k4m::removeTree(dir / "tree");
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "tree")));
    EXPECT_EQ(readFile(dir / "outside/precious.txt"), "keep");
}

TEST(RemoveTree, MissingPathIsNoError) {
    TempDir dir;
    EXPECT_NO_THROW(k4m::removeTree(dir / "nothing-here"));
}

// A folder of the tree is swapped for a link to a folder holding files of the same names while the removal
// runs: a removal that walks by path names deletes them as soon as it steps through the link.
TEST(RemoveTree, AFolderSwappedForALinkMidWalkNeverLeadsTheRemovalOutside) {
    TempDir dir;
    constexpr int kFiles = 200;
    const fs::path victim = dir / "victim";
    for (int i = 0; i < kFiles; ++i)
        writeFile(victim / ("f" + std::to_string(i)), "precious");
    // The swap has to land while the walk is running, so the setup is repeated 30 times to give it
    // chances; each attempt rebuilds the tree from scratch.
    for (int attempt = 0; attempt < 30; ++attempt) {
        const fs::path tree = dir / "tree";
        const fs::path parked = dir / "parked";
        for (int i = 0; i < kFiles; ++i)
            writeFile(tree / "sub" / ("f" + std::to_string(i)), "x");
        {
            // The block ends the swapper's lifetime before the victim files are checked.
            k4m::test::FolderSwapper swapper(tree / "sub", parked, victim);
            try {
                k4m::removeTree(tree);
            } catch (const fs::filesystem_error&) {
                // The swapper may have put the folder back after the walk left it.
            }
        }
        for (int i = 0; i < kFiles; ++i)
            ASSERT_TRUE(fs::exists(victim / ("f" + std::to_string(i)))) << "attempt " << attempt << ", file " << i;
        // The error_code overloads are used because either folder may already be gone.
        std::error_code ec;
        fs::remove_all(tree, ec);
        fs::remove_all(parked, ec);
    }
}

TEST(RemoveTree, AFileSystemMountedInsideIsLeftAlone) {
    TempDir dir;
    writeFile(dir / "tree/file.txt", "x");
    fs::create_directories(dir / "tree/mounted");
    const fs::path mountPoint = dir / "tree/mounted";
    if (::mount("k4m-test", mountPoint.c_str(), "tmpfs", 0, nullptr) != 0)
        GTEST_SKIP() << "cannot mount here: " << std::strerror(errno);
    // Detaches the mount even when an expectation fails, so the temporary folder can still be
    // removed.
    struct Unmount {
        fs::path at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{mountPoint};
    writeFile(mountPoint / "other-disk.txt", "keep");
    // The removal must stop with an error at the mount point, yet have removed the tree's own file
    // first, and never reach the file on the mounted disk.
    EXPECT_THROW(k4m::removeTree(dir / "tree"), fs::filesystem_error);
    EXPECT_TRUE(fs::exists(mountPoint / "other-disk.txt"));
    EXPECT_FALSE(fs::exists(dir / "tree/file.txt"));
}

TEST(CopyFileReplacing, ReplacesALinkAtTheTargetInsteadOfWritingThroughIt) {
    TempDir dir;
    writeFile(dir / "source.dll", "new binary");
    writeFile(dir / "victim.txt", "untouched");
    fs::create_symlink(dir / "victim.txt", dir / "target.dll");
    k4m::copyFileReplacing(dir / "source.dll", dir / "target.dll");
    EXPECT_EQ(readFile(dir / "victim.txt"), "untouched");
    EXPECT_FALSE(k4m::isSymlink(dir / "target.dll"));
    EXPECT_EQ(readFile(dir / "target.dll"), "new binary");
}

TEST(CopyFileReplacing, FailureLeavesTheOldFileAndNoTemporary) {
    TempDir dir;
    writeFile(dir / "target.dll", "old");
    EXPECT_THROW(k4m::copyFileReplacing(dir / "no-source.dll", dir / "target.dll"), fs::filesystem_error);
    EXPECT_EQ(readFile(dir / "target.dll"), "old");
    // Only target.dll may remain: a leftover temporary copy would make the count 2.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 1);
}

TEST(CopyTree, CopiesNestedFilesReplacesExistingOnesAndKeepsOthers) {
    TempDir dir;
    writeFile(dir / "src/Contents/x64/plugin.bin", "v2");
    writeFile(dir / "src/Contents/Info.plist", "info v2");
    writeFile(dir / "dst/Contents/x64/plugin.bin", "v1");
    writeFile(dir / "dst/Contents/extra.txt", "user file");
    writeFile(dir / "victim.txt", "untouched");
    // The destination's Info.plist is a link to an outside file; copyTree must replace the link
    // and leave victim.txt as it was, while extra.txt, which the source lacks, stays.
    fs::create_symlink(dir / "victim.txt", dir / "dst/Contents/Info.plist");
    k4m::copyTree(dir / "src", dir / "dst");
    EXPECT_EQ(readFile(dir / "dst/Contents/x64/plugin.bin"), "v2");
    EXPECT_EQ(readFile(dir / "dst/Contents/Info.plist"), "info v2");
    EXPECT_EQ(readFile(dir / "dst/Contents/extra.txt"), "user file");
    EXPECT_EQ(readFile(dir / "victim.txt"), "untouched");
}

} // namespace
