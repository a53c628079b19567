#pragma once

#include "platform/platform.h"

namespace k4m::win {

// The Windows meaning of each service: the shell's special folders and launcher, the Toolhelp process walk,
// a named mutex, the registry, shell links and access lists.
class WinPlatform : public Platform {
public:
    std::string commonAppDataFolder() const override;
    std::string documentsFolder() const override;
    std::string startMenuFolder() const override;
    std::string vst64DefaultFolder() const override;
    std::string vst32DefaultFolder() const override;
    std::string proToolsPluginFolder() const override;
    std::string defaultDataFolder() const override;
    SystemFolders systemFolders() const override;
    // %LOCALAPPDATA%\Kandoro4\Manager.
    std::string privateProgramFolder() const override;
    // A protected list: the user, the Administrators group and the system, each with every right, inherited by
    // what is made inside; nothing from the folders above.
    bool makePrivateProgramFolder(const std::string& path) override;
    std::string ownExecutablePath() const override;

    bool userAccountControlOn() const override;
    int launch(const std::string& target, const std::optional<std::string>& parameters, int flags) override;
    bool shellOpen(const std::string& target) override;
    bool createFolderOpenToEveryone(const std::string& path) override;
    std::vector<RunningProcess> runningProcesses(const std::string& name, bool prefix) const override;
    bool stillRunning(const RunningProcess& program) const override;
    bool askToQuit(const RunningProcess& program) override;
    bool endByForce(const RunningProcess& program) override;
    bool is64BitSystem() const override;
    std::unique_ptr<InstanceLock> acquireInstanceLock(const std::string& name,
                                                      const std::string& fallbackFolder) override;
    // A named pipe of this user's session, open to this user only.
    std::unique_ptr<ComeForwardListener> listenForComeForward(const std::string& name,
                                                              const std::string& fallbackFolder,
                                                              std::function<void()> asked) override;
    bool askRunningInstanceToComeForward(const std::string& name, const std::string& fallbackFolder) override;

    bool vcRuntimeUninstallKeyExists(const std::string& productCode) const override;
    bool vcRuntimeKeyExists(bool x64) const override;

    std::string shellLinkPath(const std::string& folder, const std::string& name) const override;
    void createShellLink(const ShellLink& link, const std::string& linkPath) override;

    void runSystemAttributeCommand(const std::string& parameters, const std::string& workingFolder) override;

    bool hasNetworkConnection() const override;
    bool isElevated() const override;
    bool rerunElevated(const std::vector<std::string>& arguments) override;

    // Every elevated process: the manager starts its elevated copy for the user who confirmed the prompt.
    std::optional<InvokingUser> invokingUser() const override;
    // The program-files and common-files folders (64-bit and 32-bit) and the Pro Tools plug-in folder, never
    // the Windows folder.
    std::vector<std::string> pluginRoots() const override;
    // On this thread, with the process's own account stripped of the Administrators group and every privilege,
    // at the user's ordinary (medium) integrity; what it creates belongs to the user.
    std::optional<std::string> runWithUserRights(const std::function<std::string()>& work) override;
};

// Quotes one argument for a Windows command line so that the started program's parser gives it back as it is.
std::wstring quotedArgument(const std::wstring& argument);

} // namespace k4m::win
