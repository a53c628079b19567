#pragma once

#include "download/command_code.h"
#include "download/http_client.h"
#include "download/locked_text.h"
#include "download/tcv_download.h"
#include "download/worker_report.h"
#include "download/worker_shared.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace k4m {

class FileSink;
class Log;

// Command codes of the worker.
enum WorkerCommand : int {
    CmdIdle = 0,
    CmdSaveFile = 1,       // GET dldURL into the file dldStore
    CmdFetchText = 2,      // GET dldURL as trimmed text into dldResult
    CmdInstallBatch = 3,   // the installation batch over the slot table
    CmdSaveFileFollow = 4, // as 1, always following redirects
    CmdZipEntry = 5,       // GET a Zip archive, extract the entry dldFileInZip into the folder dldStore
    CmdProbe = 6,          // HEAD dldURL, status into the shared last status code
    CmdZipAll = 7,         // GET a Zip archive, extract everything into the folder dldStore
    CmdBatchFinished = -1,
};

// What command 6, the probe, found.
struct ProbeResult {
    int status = 0;     // the final status, -1 when the request failed
    std::string error;  // the failure or the status line of a status from 400 up; empty otherwise
    std::string answer; // the command's text result: empty, or "ERROR: " and the failure
};

// The one background worker that performs every network request. The user-interface thread asks through the
// request functions below (or posts the batch), the worker writes every result before it clears the command
// code, and the window reads the worker's state through report(). Fields the window reads while a command
// runs are atomic or read through a copy.
class TcvDLThread {
public:
    static constexpr int kSlotCount = 201;
    static constexpr int kAttempts = 3; // a failing file command runs at most this often

    TcvDLThread(WorkerShared& shared, Log* log, HttpSettings settings = {});
    ~TcvDLThread();
    TcvDLThread(const TcvDLThread&) = delete;
    TcvDLThread& operator=(const TcvDLThread&) = delete;

    void Start();
    // Asks the loop to end after the current command and waits for it.
    void Terminate();
    // Wakes the loop without a command, so that it sees the shared stop flag.
    void wake() { dldCommand.poke(); }

    // Posts a command and waits until the worker cleared it; `pump` runs while waiting (the window keeps
    // painting). Never use it for the installation batch. A Cancel of an earlier run is over: dldCancel is
    // cleared before the code is written, so a cancel that comes after it still counts for this request.
    void postAndWait(int command, const std::function<void()>& pump = {});
    // Posts a command without waiting (the installation batch). dldCancel is left as it is: the installation
    // start clears it, and a cancel set before the batch begins stops it before its first slot.
    void post(int command) {
        m_waitCancelled = false;
        dldCommand = command;
    }
    // Makes the request of the command a postAndWait is waiting for fail soon as cancelled (a file command
    // is not run again; command 2 answers "ERROR: Cancelled"); the wait then ends as usual. Also counts when
    // the worker has not picked the command up yet. Any thread may call it; the batch never sees it.
    void cancelWait() { m_waitCancelled = true; }

    // The command code alone, and everything the window shows of the worker at once.
    int command() const { return dldCommand.load(); }
    WorkerReport report() const;
    // Blocks until the posted batch has finished (the code is -1) or the worker stopped.
    void waitUntilBatchFinished();
    // The run is over: the code goes back to idle.
    void returnToIdle() { dldCommand = CmdIdle; }

    // Cancel: the transfer in progress stops, and so does the batch. Cleared before every request the window
    // waits for, and by the installation start.
    void requestCancel() { dldCancel = true; }
    void clearCancel() { dldCancel = false; }
    bool cancelRequested() const { return dldCancel.load(); }

    std::string lastAction() const { return LastAction.get(); }
    void setLastAction(const std::string& text) { LastAction.set(text); }
    // The batch's error lines, each after "\r\n".
    std::string errors() const { return Errors.get(); }
    void clearErrors() { Errors.set(""); }
    void addError(const std::string& line) { Errors.append("\r\n" + line); }

    // Sets InUse, Installed and NoCache false and Size and Downloaded 0 in every slot.
    void initSlots();

    // The installation batch; set by whoever builds it. Runs on the worker thread.
    using BatchRunner = std::function<void(TcvDLThread&)>;
    void setBatchRunner(BatchRunner runner) { m_batchRunner = std::move(runner); }

    // For the batch, on the worker thread: the package of `slot` (product `name`, `sizeKb` from the catalog)
    // is about to be fetched; its size stands in for a server that announces none.
    void announceTransfer(int slot, const std::string& name, int64_t sizeKb);
    // The transfer is over; progress figures go back to nothing.
    void endTransfer();
    void clearProgress() {
        dldMax = 0;
        dldCurrent = 0;
    }
    // Milliseconds from the first byte of the last transfer to its end.
    int64_t lastTransferMilliseconds() const { return dldEnd - dldStart; }
    // For the batch: fetch a URL into a file (by way of "<file>.part"). Throws HttpError on a request failure;
    // returns false when the file could not be written. Nothing exists under `file` after a failure.
    bool fetchToFile(const std::string& url, const std::string& file);
    // For the batch: stream a URL's body into `sink`, which is left for the caller to check and commit (or
    // discard). Progress fields are kept and dldCancel honoured. Throws HttpError on a request failure, also
    // when the sink refused the data. The transfer's end is noted for lastTransferMilliseconds().
    void fetchInto(const std::string& url, FileSink& sink);
    HttpClient& http() { return *m_http; }
    WorkerShared& shared() { return m_shared; }
    void logLine(const std::string& line);

    std::array<TcvDownload, kSlotCount> Downloads;

    // Milliseconds of a steady clock.
    static int64_t tickCount();

private:
    // The request functions write the request's fields and read its results.
    friend bool runFileCommand(TcvDLThread&, int, const std::string&, const std::string&, const std::string&,
                               const std::function<void()>&);
    friend std::string fetchText(TcvDLThread&, const std::string&, const std::function<void()>&);
    friend ProbeResult probe(TcvDLThread&, const std::string&, const std::function<void()>&);

    void run();
    void runCommand(int code);
    void fileCommand(int code);
    void fetchText();
    void probe();
    void onProgress(int64_t announced, int64_t received);
    HttpTransfer transferTo(std::function<bool(std::string_view)> sink);
    bool stopRequested() const { return m_shared.stopFlag.load(); }
    // Whether the command now running was abandoned by its poster.
    bool waitCancelled() const { return m_runningWaitedCommand && m_waitCancelled.load(); }

    // The design's fields of the worker.
    LockedText LastAction{255};
    std::atomic<int64_t> dldMax{0};
    std::atomic<int64_t> dldCurrent{0};
    std::atomic<int64_t> dldSize{0};
    LockedText dldName;
    std::atomic<bool> dldCancel{false};
    std::atomic<int64_t> dldStart{0};
    std::atomic<int64_t> dldEnd{0};
    std::atomic<bool> dldActive{false};
    CommandCode dldCommand;
    std::string dldURL;
    std::atomic<bool> dldOK{false};
    std::string dldStore;
    std::string dldFileInZip;
    std::atomic<int> dldSpeed{0};
    std::atomic<float> dldCompletion{0};
    std::string dldResult;
    std::atomic<int> dldIndex{0};
    LockedText Errors;

    WorkerShared& m_shared;
    Log* m_log;
    HttpSettings m_settings;
    std::unique_ptr<HttpClient> m_http;
    BatchRunner m_batchRunner;
    std::thread m_thread;
    // Cleared by the poster before it writes the code, not by the worker when it starts: a cancel between
    // the two must not be lost.
    std::atomic<bool> m_waitCancelled{false};
    bool m_runningWaitedCommand = false; // worker thread only
};

// The requests of the window, each posting its command, waiting for it (`pump` runs meanwhile) and returning
// its result; callers use them rather than writing the worker's input fields themselves.

// Command 2: the answer, trimmed text or "ERROR: " and the message.
std::string fetchText(TcvDLThread& worker, const std::string& url, const std::function<void()>& pump = {});

// Commands 1, 4, 5 and 7 as they are: `url` into `store` (a file, or the folder of an archive's entries; `entry`
// names the one entry of command 5); whether it was stored (the worker's dldOK).
bool runFileCommand(TcvDLThread& worker, int command, const std::string& url, const std::string& store,
                    const std::string& entry = {}, const std::function<void()>& pump = {});

// Command 1: the body into `file` (by way of "<file>.part"); whether it was stored whole.
bool saveFile(TcvDLThread& worker, const std::string& url, const std::string& file,
              const std::function<void()>& pump = {});

// Command 5: the archive's entry `entry` into `folder`, under its file name alone; whether it was stored.
bool extractArchiveEntry(TcvDLThread& worker, const std::string& url, const std::string& folder,
                         const std::string& entry, const std::function<void()>& pump = {});

// Command 7: every entry of the archive into `folder` with its folders; whether all of it was stored.
bool extractArchive(TcvDLThread& worker, const std::string& url, const std::string& folder,
                    const std::function<void()>& pump = {});

// Command 6: a HEAD of `url`.
ProbeResult probe(TcvDLThread& worker, const std::string& url, const std::function<void()>& pump = {});

} // namespace k4m
