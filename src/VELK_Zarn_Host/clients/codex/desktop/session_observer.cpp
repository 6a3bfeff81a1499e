#include "VELK_Zarn_Host/clients/codex/desktop/session_observer.hpp"

#include "base/background.hpp"

namespace velk {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t chunkSize = std::size_t{1} << 20;
/// Only pasted images and tool output make a line longer.
constexpr std::size_t maximumLineLength = std::size_t{16} << 20;

/// The newest log of each thread that has one. A log is "<date folders>/rollout-<time>-<thread id>.jsonl".
std::map<std::string, Path> findLogs(const Path& folder, const std::vector<std::string>& threadIDs) {
    std::map<std::string, Path> logs;
    std::error_code error;
    for (fs::recursive_directory_iterator entry(folder, fs::directory_options::skip_permission_denied, error),
         end;
         !error && entry != end; entry.increment(error)) {
        for (const std::string& threadID : threadIDs) {
            if (entry->path().native().ends_with('-' + threadID + ".jsonl"))
                logs[threadID] = std::max(logs[threadID], entry->path());
        }
    }
    return logs;
}

/// Reads a growing file line by line. An unfinished line waits for its end.
class LineCursor {
public:
    std::uint64_t offset() const { return offset_; }

    void readToEnd(const ReadableFile& file, const std::function<void(std::string_view)>& consume) {
        for (std::string chunk; !(chunk = file.read(offset_, chunkSize)).empty(); offset_ += chunk.size()) {
            std::string_view rest = chunk;
            for (std::size_t end; (end = rest.find('\n')) != std::string_view::npos;
                 rest.remove_prefix(end + 1)) {
                extendLine(rest.substr(0, end));
                consume(std::exchange(line_, {}));
            }
            extendLine(rest);
        }
    }

private:
    /// A line that is cut short is no JSON, and so is ignored.
    void extendLine(std::string_view bytes) { line_ += bytes.substr(0, maximumLineLength - line_.size()); }

    std::uint64_t offset_ = 0;
    std::string line_;
};

struct LogNews {
    std::vector<CodexObservedPhase> phases;
    bool isInitialRead = false;
};

/// How far one log has been read. It waits for the disk.
class LogProgress {
public:
    LogNews advance(const Path& path) {
        const ReadableFile file(path);
        if (file.size() < cursor_.offset())
            *this = {};

        LogNews news{.isInitialRead = !std::exchange(hasRead_, true)};
        cursor_.readToEnd(file, [&](std::string_view line) {
            if (reader_.consume(line) && !news.isInitialRead)
                news.phases.push_back(reader_.phase());
        });
        if (news.isInitialRead)
            news.phases.push_back(reader_.phase());
        return news;
    }

private:
    LineCursor cursor_;
    CodexSessionPhaseReader reader_;
    bool hasRead_ = false;
};

} // namespace

class CodexSessionLifecycleObserver::FollowedLog : Pinned {
public:
    using Report = std::function<void(const CodexObservedPhase&, bool isInitialRead)>;

    FollowedLog(EventLoop& loop, FileWatcher& watcher, Path path, Report report)
        : path_(std::move(path)),
          report_(std::move(report)),
          watch_(watcher.watch(path_, [this] { catchUp(); })),
          scope_(loop) {
        catchUp();
    }

    bool isLost() const { return isLost_; }

    void catchUp() {
        hasChanged_ = true;
        if (!reading_.isRunning())
            reading_ = scope_.spawn(readWhileChanged());
    }

private:
    Task<> readWhileChanged() {
        try {
            while (std::exchange(hasChanged_, false)) {
                const LogNews news = co_await offMain(
                    [progress = progress_, path = path_] { return progress->advance(path); });
                for (const CodexObservedPhase& phase : news.phases)
                    report_(phase, news.isInitialRead);
            }
        } catch (const FileError&) {
            isLost_ = true;
        }
    }

    Path path_;
    Report report_;
    std::shared_ptr<LogProgress> progress_ = std::make_shared<LogProgress>();
    bool hasChanged_ = false;
    bool isLost_ = false;
    Subscription watch_;
    TaskHandle reading_;
    TaskScope scope_;
};

CodexSessionLifecycleObserver::CodexSessionLifecycleObserver(EventLoop& loop, FileWatcher& watcher,
                                                             Path sessionsURL)
    : loop_(loop), watcher_(watcher), sessionsURL_(std::move(sessionsURL)), scope_(loop) {}

CodexSessionLifecycleObserver::~CodexSessionLifecycleObserver() = default;

void CodexSessionLifecycleObserver::observe(const std::vector<std::string>& threadIDs) {
    std::erase_if(logs_, [&](const auto& entry) {
        return !contains(threadIDs, entry.first) || (entry.second && entry.second->isLost());
    });
    for (const std::string& threadID : threadIDs) {
        // A watch can miss changes, or be refused when the system has none left.
        if (const auto& log = logs_[threadID])
            log->catchUp();
        else
            needsLocating_ = true;
    }
    if (needsLocating_ && !locating_.isRunning())
        locating_ = scope_.spawn(locateMissingLogs());
}

void CodexSessionLifecycleObserver::stopAll() {
    logs_.clear();
    callback_ = nullptr;
}

Task<std::optional<CodexAssistantTurnSnapshot>>
CodexSessionLifecycleObserver::latestAssistantTurn(std::string threadID) const {
    return offMain([folder = sessionsURL_, threadID] {
        CodexSessionTurnReader reader;
        for (const auto& [id, path] : findLogs(folder, {threadID}))
            LineCursor().readToEnd(ReadableFile(path), [&](std::string_view line) { reader.consume(line); });
        return reader.latestTurn();
    });
}

Task<> CodexSessionLifecycleObserver::locateMissingLogs() {
    while (std::exchange(needsLocating_, false)) {
        std::vector<std::string> missing;
        for (const auto& [threadID, log] : logs_) {
            if (!log)
                missing.push_back(threadID);
        }
        for (const auto& [threadID, path] :
             co_await offMain([folder = sessionsURL_, missing] { return findLogs(folder, missing); })) {
            const auto report = [this, threadID](const CodexObservedPhase& phase, bool isInitialRead) {
                if (callback_)
                    callback_(threadID, phase, isInitialRead);
            };
            if (auto* log = lookUp(logs_, threadID); log && !*log)
                *log = std::make_unique<FollowedLog>(loop_, watcher_, path, report);
        }
    }
}

} // namespace velk
