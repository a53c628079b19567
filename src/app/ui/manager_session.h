#pragma once

#include "app/ui/worker_wait.h"
#include "core/folder_set.h"
#include "core/ini_file.h"
#include "core/installation_choices.h"
#include "core/log.h"
#include "core/plugin_options.h"
#include "core/server_config.h"
#include "core/status_line.h"
#include "download/tcv_dl_thread.h"
#include "download/worker_shared.h"
#include "platform/platform.h"

#include <QCoreApplication>
#include <memory>
#include <string>
#include <vector>

namespace k4m {

// What the manager holds for the whole life of its window, shared by the run controllers: the folders and the
// server, the worker, the profile, the options in memory and what start-up found out. The fields keep the
// design's names.
struct ManagerSession {
    ManagerSession(Platform& platform, std::vector<std::string> arguments)
        : platform(platform), arguments(std::move(arguments)) {
        // A close asked for during a wait cancels the worker's request first.
        wait.setCancelWorker([this] {
            if (Worker) Worker->cancelWait();
        });
    }
    ~ManagerSession() {
        // The worker ends with the window, whichever way the window ends.
        if (Worker) Worker->Terminate();
    }
    ManagerSession(const ManagerSession&) = delete;
    ManagerSession& operator=(const ManagerSession&) = delete;

    Platform& platform;
    std::vector<std::string> arguments; // the command-line arguments without the program name
    std::string ownPath;                // the program file running now

    FolderSet Folders;
    ServerConfig Server;
    HttpSettings httpSettings;
    Log log;
    WorkerShared Shared;
    std::unique_ptr<TcvDLThread> Worker;
    std::unique_ptr<IniFile> Profile; // installer.ini, open for the whole run
    IniFile KMIni;                    // km4.ini from the server, in memory only
    WorkerWait wait{[] { QCoreApplication::processEvents(); }};

    InstallationChoices Choices;
    PluginOptions Plugin; // the plug-in's own options, written into its settings file
    int GUIScale = 5;

    int ServerMode = 1;
    std::vector<std::string> HostList;
    bool OfflineMode = false;
    bool IniExisted = false;
    bool NewInstallation = true;
    bool UninstallerRan = false;
    std::string CurVersion;
    std::string ServerStatus;
    std::string KD3DataFolder;
    std::string LastHost = "xxx";
    std::string LastMID;
    StatusTexts Status;

    // A log that could not be created loses its lines; the run goes on.
    void writeLog(const std::string& line);
    // The server's text file at `path` (the answer, or "ERROR: " and the message), waited for.
    std::string fetch(const std::string& path);
};

} // namespace k4m
