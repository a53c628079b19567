#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace k4m {

// Option flags of Platform::launch.
enum LaunchFlag : int {
    LaunchHidden = 1,           // start without showing a window
    LaunchReturnExitStatus = 2, // return the exit status if the child has already ended
    LaunchRunAs = 4,            // ask for elevation where the system has a prompt for it
};

// Held for the life of the windowed run; the system releases it when the process ends.
class InstanceLock {
public:
    virtual ~InstanceLock() = default;
};

// Held for the life of the windowed run: while it lives, a later start of the program can ask this one to come
// forward. Ending it stops the listening and removes what it left in the lock folder.
class ComeForwardListener {
public:
    virtual ~ComeForwardListener() = default;
};

// A running program, told apart from any other process of the system's uptime (a process number can be used
// again once its process ended; with the start time it is unique).
struct RunningProcess {
    long long pid = 0;
    unsigned long long started = 0; // in the system's own unit
    std::string name;               // the file name of its program, as the user would recognise it
    bool operator==(const RunningProcess&) const = default;
};

// The user a run with administrator rights works for: the one who asked for the rights.
struct InvokingUser {
    // The user's number on POSIX (-1 when the system named no usable one, which leaves every user's file alone);
    // unused on Windows, where the elevated run belongs to the user's own account.
    long long uid = -1;
};

// Folders that can never be the data folder: the uninstall and the installer work in the data folder, and among
// the user's or the system's own files a mistake there would cost more than the manager's.
struct SystemFolders {
    std::string home;                      // the user's home folder: refused itself, its sub-folders never
    std::vector<std::string> exactly;      // refused themselves: the folders that hold the users' or the disks'
                                           // folders
    std::vector<std::string> withContents; // refused with every folder inside them: the system's own folders
};

struct ShellLink {
    std::string description;
    std::string target;
    std::string workingFolder;
};

// Every operating-system service the manager needs. One instance is created by main and passed to whoever
// needs it; tests may pass a subclass that answers questions this machine cannot (a registry key, a
// 32-bit system). All paths are UTF-8 with native separators; an unknown folder is an empty text.
class Platform {
public:
    virtual ~Platform() = default;

    // Special folders, answered whole (the manager appends only its own sub-folders).
    virtual std::string commonAppDataFolder() const = 0;
    virtual std::string documentsFolder() const = 0;
    virtual std::string startMenuFolder() const = 0;
    virtual std::string vst64DefaultFolder() const = 0;
    virtual std::string vst32DefaultFolder() const = 0;
    virtual std::string proToolsPluginFolder() const = 0;
    virtual std::string defaultDataFolder() const = 0;
    // The folders no data folder may be (see SystemFolders); a file system's root is refused by its form.
    virtual SystemFolders systemFolders() const = 0;
    // The folder of the manager's own copy, which the start-menu entry starts: in the user's own application
    // data ("%LOCALAPPDATA%\Kandoro4\Manager", "~/.local/share/Kandoro4/Manager"), never in the data folder,
    // which every local account may change.
    virtual std::string privateProgramFolder() const = 0;
    // Makes `path` (and the missing folders above it) a folder where only the user, the administrators and the
    // system may write: on Windows an access list of those three that inherits nothing from above, so no
    // "Everyone" entry of a parent reaches the programs in it; on POSIX the user's folder, writable by the user
    // alone. Neither the folder nor its parent is ever a link. A folder that exists is kept when the user or the
    // administrators own it (its rights are set as above again); one owned by anybody else, or a link, is
    // refused. True when `path` is such a folder afterwards.
    virtual bool makePrivateProgramFolder(const std::string& path) = 0;

    // Full path of the running program file.
    virtual std::string ownExecutablePath() const = 0;

    virtual bool userAccountControlOn() const = 0;

    // Starts a program or document and does not wait for it. -1 when the start failed, otherwise 0, or with
    // LaunchReturnExitStatus the exit status if the program has already ended.
    virtual int launch(const std::string& target, const std::optional<std::string>& parameters, int flags) = 0;

    // Opens a web address, document or folder with the desktop's default handler. False when the desktop
    // reports that nothing could open it (no handler for the kind of link, no opener at all).
    virtual bool shellOpen(const std::string& target) = 0;

    // Creates this one folder (not its parents) for the plug-in's files, writable by every account that runs a
    // host on this computer (on POSIX that is the user alone: the folder gets the user's normal rights, never
    // world-writable). True only when this call created it.
    virtual bool createFolderOpenToEveryone(const std::string& path) = 0;

    // Ending host programs before files are replaced. Only the user's own programs are ever seen or ended: never
    // this process, never another user's (on Windows another session's), never the system's own.
    // The running programs whose file name matches `name` (exactly, or with `prefix` as a prefix; the rules are
    // processImageMatches').
    virtual std::vector<RunningProcess> runningProcesses(const std::string& name, bool prefix) const = 0;
    // Whether that very program still runs: its number may belong to another process by now.
    virtual bool stillRunning(const RunningProcess& program) const = 0;
    // Asks it to quit as the desktop would (SIGTERM; WM_CLOSE to its windows), without waiting. False when it
    // is gone, another process has its number, or it cannot be asked.
    virtual bool askToQuit(const RunningProcess& program) = 0;
    // Ends it at once, without waiting. False when it is gone, another process has its number, or it may not be
    // ended.
    virtual bool endByForce(const RunningProcess& program) = 0;

    virtual bool is64BitSystem() const = 0;

    // nullptr when another process of this user holds the lock of that name. Systems whose locks need a file
    // keep it in a folder only this user may write: the system's private runtime folder, else
    // `fallbackFolder` (created when missing). Another user can never keep the program from starting.
    virtual std::unique_ptr<InstanceLock> acquireInstanceLock(const std::string& name,
                                                              const std::string& fallbackFolder) = 0;

    // The running instance's side of the single-instance rule: listens, under `name`, for a later start's request
    // to come forward; `asked` runs on a thread of the listener's own. Lives beside the lock (the private runtime
    // folder, else `fallbackFolder`); a name there that is not this user's own socket is left alone, and then
    // nothing listens (nullptr).
    virtual std::unique_ptr<ComeForwardListener>
    listenForComeForward(const std::string& name, const std::string& fallbackFolder, std::function<void()> asked) = 0;
    // A later start's side: asks the instance that holds the lock to come forward, allowing it to take the
    // foreground. False when nothing of this user's listens under `name`; never waits more than about a second.
    virtual bool askRunningInstanceToComeForward(const std::string& name, const std::string& fallbackFolder) = 0;

    // The two questions the runtime check of the post-install tasks asks the system.
    virtual bool vcRuntimeUninstallKeyExists(const std::string& productCode) const = 0;
    virtual bool vcRuntimeKeyExists(bool x64) const = 0;

    // The file name a shortcut called `name` gets in `folder` ("Kandoro 4 Manager.lnk" on Windows).
    virtual std::string shellLinkPath(const std::string& folder, const std::string& name) const = 0;
    // Writes the shortcut; throws std::runtime_error with a readable message on failure.
    virtual void createShellLink(const ShellLink& link, const std::string& linkPath) = 0;

    // Runs the system-attribute command ("+S name" / "-S \"path\"") without waiting for it.
    virtual void runSystemAttributeCommand(const std::string& parameters, const std::string& workingFolder) = 0;

    // Whether the computer has a network connection at all (not whether the server answers).
    virtual bool hasNetworkConnection() const = 0;

    // Whether this process already has administrator rights.
    virtual bool isElevated() const = 0;
    // Runs this program once more with administrator rights and the same arguments, waits for it and returns
    // true when that run was started; false when elevation is not possible or was already tried.
    virtual bool rerunElevated(const std::vector<std::string>& arguments) = 0;

    // The user this run holds administrator rights for, when it was elevated on a user's request: on POSIX the
    // superuser's run that pkexec started (PKEXEC_UID names the user), on Windows an elevated process. Nothing for
    // an ordinary run and for the superuser working for itself. Such a run changes files with administrator
    // rights only inside pluginRoots(); everything else it does with the user's own rights.
    virtual std::optional<InvokingUser> invokingUser() const = 0;
    // The system's plug-in folders: the only places where a run elevated for a user works as administrator.
    virtual std::vector<std::string> pluginRoots() const = 0;
    // Runs `work` with the rights of invokingUser() and no more, and hands back what it returned; nothing when
    // those rights could not be taken (the work did not run) or the work failed. Files it creates belong to
    // that user.
    virtual std::optional<std::string> runWithUserRights(const std::function<std::string()>& work) = 0;
};

// The implementation for the system this program was built for.
std::unique_ptr<Platform> createPlatform();

} // namespace k4m
