// Where a run elevated for a user may work with administrator rights: inside the plug-in folders it is given
// (temporary ones here), reached one folder at a time without following a link, creating at most the folder
// that holds the plug-in, and filled only from files of that user's own.
#include "platform/plugin_root.h"
#include "temp_dir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using k4m::PlacedEntry;
using k4m::PluginRootPlace;
using k4m::test::readFile;
using k4m::test::TempDir;
using k4m::test::writeFile;

namespace {

// Fixture that builds one layout of plug-in roots, links and a victim file under a fresh temporary
// folder, which every test below then uses.
class PluginRootTest : public testing::Test {
protected:
    void SetUp() override {
        // The temporary folder by its real name: a system whose temporary folder is reached through a link would
        // otherwise have a link on the way to every root.
        dir = fs::canonical(temp.path());
        // The file only fills the root: it is one of the four entries of roots/vst that the copy
        // test counts.
        writeFile(dir / "roots/vst/old.txt", "x");
        fs::create_directories(dir / "roots/vst3");
        fs::create_directories(dir / "real");
        // linked-root is a link to real, so the third root is reached only through a link even
        // though real/vst exists as a folder.
        fs::create_directory_symlink(dir / "real", dir / "linked-root");
        fs::create_directories(dir / "real/vst");
        writeFile(dir / "victim/kandoro4.dll", "victim");
        // A link inside a root that points at the victim folder: a lookup or removal that follows
        // it would reach victim/kandoro4.dll.
        fs::create_directory_symlink(dir / "victim", dir / "roots/vst/linked");
        writeFile(dir / "roots/vst/a-file", "x");
        // Four roots: two existing folders, one behind a link and one (new-root) that does not
        // exist yet.
        roots = {(dir / "roots/vst").string(), (dir / "roots/vst3").string(), (dir / "linked-root/vst").string(),
                 (dir / "roots/new-root").string()};
        // The effective user's id; owner + 1 stands for some other user when a copy must be
        // refused.
        owner = static_cast<long long>(::geteuid());
    }

    std::string at(const std::string& relative) const { return (dir / relative).string(); }

    TempDir temp;
    fs::path dir;
    std::vector<std::string> roots;
    long long owner = 0;
};

struct FindCase {
    const char* name;
    const char* target; // below the test's folder
    bool create;
    bool found;
    // Expected to be true only when the lookup failed because folders on the way are absent, as in
    // a removal or a path two levels deep.
    bool missing;
    // Relative to the test's folder.
    const char* created; // the folder the lookup made, or ""
};

class PluginRootFind : public PluginRootTest, public testing::WithParamInterface<FindCase> {};

TEST_P(PluginRootFind, AcceptsOnlyPlacesInsideARootReachedWithoutALink) {
    const FindCase& c = GetParam();
    // Counts every entry below the folder; the iterator does not descend through directory links,
    // so each link counts once. Comparing this count before and after shows how many entries the
    // lookup made.
    const auto before = std::distance(fs::recursive_directory_iterator(dir), {});
    PluginRootPlace::Lookup lookup = PluginRootPlace::find(at(c.target), roots, c.create);
    EXPECT_EQ(lookup.place.has_value(), c.found) << lookup.why;
    EXPECT_EQ(lookup.missing, c.missing) << lookup.why;
    // A refusal must always give a reason.
    if (!c.found) {
        EXPECT_FALSE(lookup.why.empty());
    }
    const auto after = std::distance(fs::recursive_directory_iterator(dir), {});
    if (*c.created != '\0') {
        const fs::path made = dir / c.created;
        // symlink_status makes a link to a folder fail here, so the made entry must be a real
        // folder.
        ASSERT_TRUE(fs::is_directory(fs::symlink_status(made)));
        EXPECT_EQ(fs::status(made).permissions(), fs::perms(0755));
        // Exactly one new entry: for "roots/vst3/Kandoro/kandoro4.dll" only Kandoro is made, never
        // a deeper folder.
        EXPECT_EQ(after, before + 1);
    } else {
        EXPECT_EQ(after, before);
    }
    // Whatever the case, the file behind the link is never written.
    EXPECT_EQ(readFile(dir / "victim/kandoro4.dll"), "victim");
}

INSTANTIATE_TEST_SUITE_P(
    Places, PluginRootFind,
    testing::Values(
        FindCase{"DirectlyInARoot", "roots/vst/kandoro4.dll", true, true, false, ""},
        FindCase{"TheOwnFolderIsCreated", "roots/vst3/Kandoro/kandoro4.dll", true, true, false, "roots/vst3/Kandoro"},
        FindCase{"AMissingRootIsTheOwnFolder", "roots/new-root/kandoro4.dll", true, true, false, "roots/new-root"},
        FindCase{"NothingIsCreatedForARemoval", "roots/vst3/Kandoro/kandoro4.dll", false, false, true, ""},
        FindCase{"OnlyOneFolderIsEverCreated", "roots/vst3/a/b/kandoro4.dll", true, false, true, ""},
        FindCase{"ALinkAsTheOwnFolder", "roots/vst/linked/kandoro4.dll", true, false, false, ""},
        FindCase{"AFileAsTheOwnFolder", "roots/vst/a-file/kandoro4.dll", true, false, false, ""},
        FindCase{"ALinkInTheRootsOwnPath", "linked-root/vst/kandoro4.dll", true, false, false, ""},
        FindCase{"OutsideEveryRoot", "real/vst/kandoro4.dll", true, false, false, ""},
        FindCase{"ANameThatOnlyStartsLikeARoot", "roots/vst-other/kandoro4.dll", true, false, false, ""},
        FindCase{"UpAndOutOfARoot", "roots/vst/../../victim/kandoro4.dll", true, false, false, ""},
        FindCase{"TheRootItself", "roots/vst", true, false, false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PluginRootTest, TheSpellingDecidesWhichRunLooksAfterATarget) {
    EXPECT_TRUE(k4m::liesInPluginRoot(at("roots/vst/kandoro4.dll"), roots));
    // The doubled separator still counts as inside roots/vst3.
    EXPECT_TRUE(k4m::liesInPluginRoot(at("roots//vst3/x/kandoro4.dll"), roots));
    EXPECT_FALSE(k4m::liesInPluginRoot(at("roots/vst"), roots));
    EXPECT_FALSE(k4m::liesInPluginRoot(at("roots/vst-other/kandoro4.dll"), roots));
    // Text that starts with the root but climbs out with ".." is refused.
    EXPECT_FALSE(k4m::liesInPluginRoot(at("roots/vst/../x/kandoro4.dll"), roots));
    // A relative target checked against a relative root is refused, even though the two spellings
    // match.
    EXPECT_FALSE(k4m::liesInPluginRoot("roots/vst/kandoro4.dll", {"roots/vst"}));
}

TEST_F(PluginRootTest, ACopyReplacesALinkNeverRunsAsItsOwnerAndComesOnlyFromTheUsersOwnRegularFiles) {
    writeFile(dir / "source/kandoro4.dll", "plug-in");
    // 04775 less the set-user bit (04000) and group write (020) gives the 0755 checked below.
    fs::permissions(dir / "source/kandoro4.dll", fs::perms(04775)); // set-user bit and group write: both dropped
    fs::create_symlink(dir / "victim/kandoro4.dll", dir / "roots/vst/kandoro4.dll");
    // The target is a link to the victim; the lookup still gives a place, and the copy must
    // replace the link rather than write through it.
    PluginRootPlace::Lookup lookup = PluginRootPlace::find(at("roots/vst/kandoro4.dll"), roots, true);
    ASSERT_TRUE(lookup.place);
    lookup.place->copyFileFrom(dir / "source/kandoro4.dll", owner);
    EXPECT_EQ(readFile(dir / "roots/vst/kandoro4.dll"), "plug-in");
    EXPECT_FALSE(fs::is_symlink(dir / "roots/vst/kandoro4.dll"));
    EXPECT_EQ(fs::status(dir / "roots/vst/kandoro4.dll").permissions(), fs::perms(0755));
    EXPECT_EQ(readFile(dir / "victim/kandoro4.dll"), "victim");

    // A link in the source's place (to a file only the administrator may read), another user's file, a pipe
    // that would hold the copy: each is refused and the copy in place stays.
    fs::create_symlink(dir / "victim/kandoro4.dll", dir / "source/linked.dll");
    // The source is read without following the link, so the victim's content never reaches the
    // root.
    EXPECT_THROW(lookup.place->copyFileFrom(dir / "source/linked.dll", owner), fs::filesystem_error);
    // The file belongs to owner, so naming owner + 1 as the user makes it another user's file.
    EXPECT_THROW(lookup.place->copyFileFrom(dir / "source/kandoro4.dll", owner + 1), fs::filesystem_error);
    ASSERT_EQ(::mkfifo((dir / "source/pipe").c_str(), 0600), 0);
    // A pipe is no regular file and is refused before anything is read from it.
    EXPECT_THROW(lookup.place->copyFileFrom(dir / "source/pipe", owner), fs::filesystem_error);
    EXPECT_EQ(readFile(dir / "roots/vst/kandoro4.dll"), "plug-in");
    // old.txt, linked, a-file and kandoro4.dll: four entries, so no temporary file from the
    // refused copies remains.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "roots/vst"), {}), 4); // no temporary file left
}

TEST_F(PluginRootTest, ABundleCopyLeavesLinksOfTheSourceBehindAndReplacesALinkInItsPlace) {
    writeFile(dir / "source/B.aaxplugin/Contents/x64/B.aaxplugin", "binary");
    writeFile(dir / "source/B.aaxplugin/Contents/Info.txt", "info");
    fs::create_symlink(dir / "victim/kandoro4.dll", dir / "source/B.aaxplugin/Contents/secret");
    fs::create_directory_symlink(dir / "victim", dir / "source/B.aaxplugin/Contents/folder-link");
    // The bundle's place in the root is a link to the victim folder, which the copy must replace
    // with a real folder.
    fs::create_directory_symlink(dir / "victim", dir / "roots/vst3/B.aaxplugin");
    PluginRootPlace::Lookup lookup = PluginRootPlace::find(at("roots/vst3/B.aaxplugin"), roots, true);
    ASSERT_TRUE(lookup.place);
    // Before the copy the place holds a link, which is neither a file nor a folder.
    EXPECT_EQ(lookup.place->entry(), PlacedEntry::Other);
    lookup.place->copyBundleFrom(dir / "source/B.aaxplugin", owner);
    EXPECT_EQ(lookup.place->entry(), PlacedEntry::Folder);
    EXPECT_EQ(readFile(dir / "roots/vst3/B.aaxplugin/Contents/x64/B.aaxplugin"), "binary");
    EXPECT_EQ(readFile(dir / "roots/vst3/B.aaxplugin/Contents/Info.txt"), "info");
    // Links inside the source bundle are not copied, neither as links nor as what they point at.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "roots/vst3/B.aaxplugin/Contents/secret")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "roots/vst3/B.aaxplugin/Contents/folder-link")));
    // The victim folder still holds only its one file, so nothing of the bundle went through the
    // link.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "victim"), {}), 1);

    // A bundle with a file of another user in it is refused.
    EXPECT_THROW(lookup.place->copyBundleFrom(dir / "source/B.aaxplugin", owner + 1), fs::filesystem_error);
}

TEST_F(PluginRootTest, RemovalsTakeOnlyWhatTheirKindNamesAndNeverFollowALink) {
    writeFile(dir / "roots/vst/kandoro4.dll", "old");
    writeFile(dir / "roots/vst/B.aaxplugin/Contents/x64/B.aaxplugin", "old");
    fs::create_directory_symlink(dir / "victim", dir / "roots/vst/B.aaxplugin/Contents/link");
    fs::create_symlink(dir / "victim/kandoro4.dll", dir / "roots/vst/soundK7.dll");

    // Looks up without creating and moves the place out, so each removal below works on a place of
    // its own.
    auto place = [&](const char* relative) {
        PluginRootPlace::Lookup lookup = PluginRootPlace::find(at(relative), roots, false);
        EXPECT_TRUE(lookup.place) << lookup.why;
        return std::move(*lookup.place);
    };
    // Each of these three removals names the wrong kind for its entry and must leave it as it is.
    place("roots/vst/kandoro4.dll").removeFolder(); // a file is no folder
    place("roots/vst/soundK7.dll").removeFile();    // a link is no file
    place("roots/vst/linked").removeFolder();       // nor a folder
    EXPECT_TRUE(fs::exists(dir / "roots/vst/kandoro4.dll"));
    EXPECT_TRUE(fs::is_symlink(dir / "roots/vst/soundK7.dll"));
    EXPECT_TRUE(fs::is_symlink(dir / "roots/vst/linked"));

    place("roots/vst/kandoro4.dll").removeFile();
    // The folder is removed with the link inside it, but the link's target stays, as the last
    // check shows.
    place("roots/vst/B.aaxplugin").removeFolder();
    EXPECT_FALSE(fs::exists(dir / "roots/vst/kandoro4.dll"));
    EXPECT_FALSE(fs::exists(dir / "roots/vst/B.aaxplugin"));
    EXPECT_EQ(readFile(dir / "victim/kandoro4.dll"), "victim");
}

} // namespace
