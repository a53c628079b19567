/*
 * Runs one background worker thread that takes command codes posted by the window, performs the
 * network request each names, and writes its results before setting the code back to idle, or to
 * batch finished after the batch. The window-side request functions at the end fill the worker's
 * input fields, post through postAndWait, then read dldResult, dldOK or the shared status fields.
 * File commands stream bodies through a FileSink into a file, or into a temporary archive that is
 * extracted and then removed. A failing file command is retried up to kAttempts times unless it
 * was cancelled or the worker is stopping. Progress callbacks update atomics that report() copies
 * for the window.
 */
#include "download/tcv_dl_thread.h"

#include "core/log.h"
#include "core/server_requests.h"
#include "download/file_sink.h"
#include "download/text_answer.h"
#include "download/zip_extract.h"
#include "platform/atomic_file.h"
#include "platform/utf8_path.h"

#include <chrono>
#include <cmath>
#include <filesystem>

namespace k4m {

namespace fs = std::filesystem;

namespace {

// Thrown only inside fileCommand; being a std::exception, it reaches the retry loop in runCommand,
// which logs it and retries or gives up.
class CommandFailed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace

TcvDLThread::TcvDLThread(WorkerShared& shared, Log* log, HttpSettings settings)
    : m_shared(shared), m_log(log), m_settings(std::move(settings)) {
    // Every slot starts empty before any command can reach the worker.
    initSlots();
}

TcvDLThread::~TcvDLThread() {
    // A std::thread destroyed while joinable ends the program, so the worker is stopped and joined
    // here.
    Terminate();
}

int64_t TcvDLThread::tickCount() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void TcvDLThread::initSlots() {
    for (TcvDownload& slot : Downloads) {
        slot.InUse = false;
        slot.Installed = false;
        slot.NoCache = false;
        slot.Size = 0;
        slot.Downloaded = 0;
    }
}

void TcvDLThread::Start() {
    // A second Start while the thread exists does nothing.
    if (m_thread.joinable()) return;
    m_thread = std::thread([this] { run(); });
}

void TcvDLThread::Terminate() {
    // The flag is set before the poke, so the woken loop sees the stop and leaves instead of
    // waiting again.
    m_shared.stopFlag = true;
    dldCommand.poke();
    if (m_thread.joinable()) m_thread.join();
}

WorkerReport TcvDLThread::report() const {
    WorkerReport report;
    report.command = dldCommand.load();
    report.lastAction = LastAction.get();
    report.name = dldName.get();
    report.slot = dldIndex.load();
    report.sizeKb = dldSize.load();
    report.active = dldActive.load();
    report.maxBytes = dldMax.load();
    report.currentBytes = dldCurrent.load();
    report.completion = dldCompletion.load();
    report.speedKbps = dldSpeed.load();
    return report;
}

void TcvDLThread::waitUntilBatchFinished() {
    // The second predicate ends the wait when there is no worker thread left to finish the batch.
    dldCommand.waitFor([](int code) { return code == CmdBatchFinished; }, [this] { return !m_thread.joinable(); });
}

void TcvDLThread::announceTransfer(int slot, const std::string& name, int64_t sizeKb) {
    // sizeKb becomes dldSize, which onProgress uses as the total when the server announces no
    // length.
    dldIndex = slot;
    dldSize = sizeKb;
    dldName.set(name);
    dldActive = true;
}

void TcvDLThread::endTransfer() {
    dldActive = false;
    clearProgress();
}

void TcvDLThread::postAndWait(int command, const std::function<void()>& pump) {
    m_waitCancelled = false;
    // A cancelled run leaves the flag set; the text and probe requests do not clear it themselves.
    dldCancel = false;
    dldCommand = command;
    dldCommand.waitFor([](int code) { return code == CmdIdle; }, [this] { return !m_thread.joinable(); }, pump);
}

void TcvDLThread::logLine(const std::string& line) {
    // Without a log the line is dropped.
    if (m_log == nullptr) return;
    try {
        m_log->write(line);
    } catch (const LogError&) {
        // A log that could not be created loses the line; the worker goes on.
    }
}

void TcvDLThread::run() {
    // The client is created and destroyed on the worker thread itself.
    m_http = std::make_unique<HttpClient>(m_settings);
    m_http->setFollowRedirects(true);
    dldMax = 0;
    dldCurrent = 0;
    while (!stopRequested()) {
        // Idle and batch finished both mean there is nothing to run, so a finished batch stays at
        // -1 until returnToIdle.
        const int code = dldCommand.waitFor([](int c) { return c != CmdIdle && c != CmdBatchFinished; },
                                            [this] { return stopRequested(); });
        // The wait also returns on a stop request, which must not run the code it saw.
        if (stopRequested()) break;
        runCommand(code);
    }
    m_http.reset();
}

void TcvDLThread::runCommand(int code) {
    // Only the batch is posted without a wait; a stray cancelWait meant for an earlier wait must not touch it.
    m_runningWaitedCommand = code != CmdInstallBatch;
    switch (code) {
    case CmdFetchText:
        fetchText();
        // Cleared only after the results are written, since the poster reads them as soon as the
        // code is idle.
        dldCommand = CmdIdle;
        return;
    case CmdProbe:
        probe();
        dldCommand = CmdIdle;
        return;
    case CmdInstallBatch:
        if (m_batchRunner) {
            m_batchRunner(*this);
        } else {
            addError("The installation batch is not available in this build.");
        }
        // -1 rather than idle, because waitUntilBatchFinished waits for exactly this code.
        dldCommand = CmdBatchFinished;
        return;
    case CmdSaveFile:
    case CmdSaveFileFollow:
    case CmdZipEntry:
    case CmdZipAll:
        break;
    default:
        dldCommand = CmdIdle; // codes outside 1 to 7 do nothing
        return;
    }

    // A request that fails is run again, up to a bound: the poster waits without a time limit.
    for (int attempt = 1;; ++attempt) {
        try {
            fileCommand(code);
            break;
        } catch (const std::exception& e) {
            dldActive = false;
            dldMax = 0;
            dldCurrent = 0;
            logLine("DLD ERROR CMD=" + std::to_string(code) + ": " + e.what() + " @ " + LastAction.get());
            // A cancelled command is never run again.
            if (dldCancel || waitCancelled()) {
                LastAction.set("Cancelled Download");
                dldOK = false;
                break;
            }
            if (attempt >= kAttempts || stopRequested()) {
                LastAction.set("");
                dldOK = false;
                break;
            }
        }
    }
    dldCommand = CmdIdle;
}

HttpTransfer TcvDLThread::transferTo(std::function<bool(std::string_view)> sink) {
    HttpTransfer transfer;
    transfer.onData = std::move(sink);
    transfer.onProgress = [this](int64_t announced, int64_t received) { onProgress(announced, received); };
    // Any of the three conditions stops the transfer.
    transfer.cancelled = [this] { return dldCancel.load() || stopRequested() || waitCancelled(); };
    return transfer;
}

void TcvDLThread::onProgress(int64_t announced, int64_t received) {
    // A non-positive announced length means the server sent none; a catalog size of 2500 kB then
    // gives a total of 2,500,000 bytes.
    dldMax = announced > 0 ? announced : dldSize.load() * 1000;
    // dldCurrent is zeroed before each transfer, so the first callback restarts the clock and the
    // completion.
    if (dldCurrent == 0) {
        dldCompletion = 0;
        m_shared.currentBytes = 0;
        dldStart = tickCount();
    }
    dldCurrent = received;
    const int64_t elapsed = tickCount() - dldStart;
    // Bytes per millisecond, rounded to the nearest integer with ties to even.
    if (elapsed > 0)
        dldSpeed = static_cast<int>(std::nearbyint(static_cast<double>(received) / static_cast<double>(elapsed)));
    if (const int64_t max = dldMax; max != 0)
        dldCompletion = static_cast<float>(static_cast<double>(received) * 100.0 / static_cast<double>(max));
    m_shared.currentBytes = received;
}

bool TcvDLThread::fetchToFile(const std::string& url, const std::string& file) {
    FileSink sink(pathFromUtf8(file));
    if (!sink.ok()) return false;
    // An exception from fetchInto skips the commit.
    fetchInto(url, sink);
    return sink.commit();
}

void TcvDLThread::fetchInto(const std::string& url, FileSink& sink) {
    // The transfer's end is noted however it ends.
    struct NoteEnd {
        // The destructor runs on a normal return and when get throws, so dldEnd is set either way.
        std::atomic<int64_t>& end;
        ~NoteEnd() { end = tickCount(); }
    } noteEnd{dldEnd};
    m_http->get(url, transferTo([&sink](std::string_view data) { return sink.write(data); }));
}

void TcvDLThread::fileCommand(int code) {
    if (code != CmdSaveFileFollow) dldOK = true;
    dldMax = 0;
    dldCurrent = 0;
    dldCancel = false;
    dldURL = httpsOnly(dldURL);
    LastAction.set("Downloading...");
    dldActive = true;
    if (code == CmdSaveFileFollow) m_http->setFollowRedirects(true);
    // Abandoned before it started: not even the target folder is touched.
    if (waitCancelled()) throw CommandFailed("Cancelled");

    if (code == CmdSaveFile || code == CmdSaveFileFollow) {
        const bool saved = fetchToFile(dldURL, dldStore);
        // Command 4 throws, so its failure is retried; command 1 only marks dldOK false and is not
        // run again.
        if (!saved && code == CmdSaveFileFollow) throw CommandFailed("cannot save " + dldStore);
        if (!saved) dldOK = false;
    } else {
        // The archive goes to a temporary file inside the target folder and is extracted from there, so
        // memory stays small whatever its size.
        const fs::path folder = pathFromUtf8(dldStore);
        std::error_code ec;
        // Records whether this call made the folder, so the cleanup below removes only a folder it
        // created.
        const bool created = fs::create_directories(folder, ec);
        const fs::path archive = temporarySibling(folder / ".k4m-archive");
        try {
            // A folder that could not be made, or an archive that could not be written, fails the
            // command without a retry.
            if (ec || !fetchToFile(dldURL, utf8Of(archive))) {
                dldOK = false;
            } else {
                try {
                    if (code == CmdZipEntry)
                        extractZipEntry(archive, dldFileInZip, folder);
                    else
                        extractZipAll(archive, folder);
                } catch (const ZipError& e) {
                    logLine("Archive error: " + std::string(e.what()));
                    dldOK = false;
                }
            }
        } catch (...) {
            // The temporary archive is removed before the exception is rethrown to the retry loop.
            fs::remove(archive, ec);
            if (created) fs::remove(folder, ec); // only removes it while it is still empty
            throw;
        }
        fs::remove(archive, ec);
    }
    dldActive = false;
    dldMax = 0;
    dldCurrent = 0;
    // A cancel that ended the transfer without an exception still shows as cancelled.
    LastAction.set(dldCancel || waitCancelled() ? "Cancelled Download" : "");
}

void TcvDLThread::fetchText() {
    // Cleared first, so that a failed request cannot leave the previous answer or error behind.
    dldResult.clear();
    dldCurrent = 0;
    m_shared.lastRequestError.set("");
    dldURL = httpsOnly(dldURL);
    HttpTransfer transfer = transferTo({});
    transfer.timeLimitSeconds = m_settings.textTimeoutSeconds;
    // Abandoned before it started: answered as a failure without any request.
    const TextAnswer answer =
        waitCancelled() ? failedTextAnswer("Cancelled") : fetchTextAnswer(*m_http, dldURL, std::move(transfer));
    m_shared.lastRequestError.set(answer.error);
    dldResult = answer.text;
}

void TcvDLThread::probe() {
    dldResult.clear();
    dldCurrent = 0;
    m_shared.lastRequestError.set("");
    // Stays 0 until a status or a failure is known.
    m_shared.lastStatusCode = 0;
    dldURL = httpsOnly(dldURL);
    try {
        if (waitCancelled()) throw HttpError("Cancelled");
        HttpTransfer transfer;
        // Unlike transferTo, this ignores dldCancel; only a stop or cancelWait ends the probe.
        transfer.cancelled = [this] { return stopRequested() || waitCancelled(); };
        transfer.timeLimitSeconds = m_settings.textTimeoutSeconds;
        const int status = m_http->head(dldURL, transfer);
        m_shared.lastStatusCode = status;
        // Statuses below 400 leave the error empty.
        if (status >= 400) m_shared.lastRequestError.set(m_http->lastStatusLine());
    } catch (const std::exception& e) {
        // Any failure, the cancel thrown above included, gives status -1 and an answer beginning
        // with "ERROR: ".
        m_shared.lastStatusCode = -1;
        m_shared.lastRequestError.set(e.what());
        dldResult = std::string("ERROR: ") + e.what();
    }
}

std::string fetchText(TcvDLThread& worker, const std::string& url, const std::function<void()>& pump) {
    // The input field is written before the code is posted; the worker reads it only after it
    // picks the code up.
    worker.dldURL = url;
    worker.postAndWait(CmdFetchText, pump);
    return worker.dldResult;
}

bool runFileCommand(TcvDLThread& worker, int command, const std::string& url, const std::string& store,
                    const std::string& entry, const std::function<void()>& pump) {
    worker.dldURL = url;
    worker.dldStore = store;
    worker.dldFileInZip = entry;
    worker.postAndWait(command, pump);
    return worker.dldOK;
}

bool saveFile(TcvDLThread& worker, const std::string& url, const std::string& file, const std::function<void()>& pump) {
    return runFileCommand(worker, CmdSaveFile, url, file, {}, pump);
}

bool extractArchiveEntry(TcvDLThread& worker, const std::string& url, const std::string& folder,
                         const std::string& entry, const std::function<void()>& pump) {
    return runFileCommand(worker, CmdZipEntry, url, folder, entry, pump);
}

bool extractArchive(TcvDLThread& worker, const std::string& url, const std::string& folder,
                    const std::function<void()>& pump) {
    return runFileCommand(worker, CmdZipAll, url, folder, {}, pump);
}

ProbeResult probe(TcvDLThread& worker, const std::string& url, const std::function<void()>& pump) {
    worker.dldURL = url;
    worker.postAndWait(CmdProbe, pump);
    // Read after the wait returns, when the worker has written all three values.
    return {worker.shared().lastStatusCode.load(), worker.shared().lastRequestError.get(), worker.dldResult};
}

} // namespace k4m
