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

/// The sessions folder and, at each level below it, its newest folder: a log is written in the folder of the
/// date on which its session began, so new logs appear only there.
std::vector<Path> newestBranch(const Path& folder) {
    constexpr int maximumDepth = 8;
    std::vector<Path> branch{folder};
    for (int depth = 0; depth < maximumDepth; ++depth) {
        std::optional<Path> newest;
        std::error_code error;
        for (fs::directory_iterator entry(branch.back(), error), end; !error && entry != end;
             entry.increment(error)) {
            std::error_code ignored;
            if (entry->is_directory(ignored) && (!newest || *newest < entry->path()))
                newest = entry->path();
        }
        if (!newest)
            break;
        branch.push_back(std::move(*newest));
    }
    return branch;
}

/// Like `findLogs`, in the part of the folder that has come since `branch` was its newest: folders that sort
/// before the branch's folder at their level are left out.
std::map<std::string, Path> findLogsSince(const Path& folder, const std::vector<Path>& branch,
                                          const std::vector<std::string>& threadIDs) {
    std::map<std::string, Path> logs;
    std::error_code error;
    for (fs::recursive_directory_iterator entry(folder, fs::directory_options::skip_permission_denied, error),
         end;
         !error && entry != end; entry.increment(error)) {
        const auto level = static_cast<std::size_t>(entry.depth()) + 1;
        std::error_code ignored;
        if (entry->is_directory(ignored)) {
            if (level < branch.size() && entry->path() < branch[level])
                entry.disable_recursion_pending();
            continue;
        }
        for (const std::string& threadID : threadIDs) {
            if (entry->path().native().ends_with('-' + threadID + ".jsonl"))
                logs[threadID] = std::max(logs[threadID], entry->path());
        }
    }
    return logs;
}

struct LocatedLogs {
    std::map<std::string, Path> logs;
    std::vector<Path> branch;
};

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
    const Path& path() const { return path_; }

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
    std::erase_if(searched_, [&](const std::string& threadID) { return !contains(threadIDs, threadID); });
    for (const std::string& threadID : threadIDs) {
        // A watch can miss changes, or be refused when the system has none left.
        if (const auto& log = logs_[threadID])
            log->catchUp();
        else if (!searched_.contains(threadID))
            needsLocating_ = true;
    }
    if (needsLocating_ && !locating_.isRunning())
        locating_ = scope_.spawn(locateMissingLogs());
}

void CodexSessionLifecycleObserver::stopAll() {
    // A search still running would watch the folders again when it returns. Dropping the handle lets the next
    // `observe` search at once, before the cancelled task has ended.
    std::exchange(locating_, {}).cancel();
    needsLocating_ = hasBranchChanged_ = false;
    logs_.clear();
    searched_.clear();
    branchWatches_.clear();
    followedBranch_.clear();
    callback_ = nullptr;
}

Task<std::optional<CodexAssistantTurnSnapshot>>
CodexSessionLifecycleObserver::latestAssistantTurn(std::string threadID) const {
    // The followed log is the one the keys show; the whole folder is walked only for a log not yet found.
    const auto* followed = lookUp(logs_, threadID);
    std::optional<Path> known =
        followed && *followed && !(*followed)->isLost() ? std::optional((*followed)->path()) : std::nullopt;
    return offMain([folder = sessionsURL_, threadID, known = std::move(known)] {
        CodexSessionTurnReader reader;
        const auto read = [&](const Path& path) {
            LineCursor().readToEnd(ReadableFile(path), [&](std::string_view line) { reader.consume(line); });
        };
        if (known)
            read(*known);
        else
            for (const auto& [id, path] : findLogs(folder, {threadID}))
                read(path);
        return reader.latestTurn();
    });
}

Task<> CodexSessionLifecycleObserver::locateMissingLogs() {
    while (needsLocating_ || hasBranchChanged_) {
        needsLocating_ = hasBranchChanged_ = false;
        std::vector<std::string> unsearched;
        std::vector<std::string> searched;
        for (const auto& [threadID, log] : logs_) {
            if (!log)
                (searched_.contains(threadID) ? searched : unsearched).push_back(threadID);
        }
        const LocatedLogs located =
            co_await offMain([folder = sessionsURL_, unsearched, searched, since = followedBranch_] {
                LocatedLogs located{.logs = unsearched.empty() ? std::map<std::string, Path>{}
                                                               : findLogs(folder, unsearched),
                                    .branch = newestBranch(folder)};
                if (!searched.empty())
                    located.logs.merge(findLogsSince(folder, since, searched));
                return located;
            });
        for (const auto& [threadID, path] : located.logs)
            follow(threadID, path);
        if (!followBranch(located.branch))
            continue;
        for (const std::string& threadID : unsearched) {
            if (const auto* log = lookUp(logs_, threadID); log && !*log)
                searched_.insert(threadID);
        }
    }
}

void CodexSessionLifecycleObserver::follow(const std::string& threadID, const Path& log) {
    auto* followed = lookUp(logs_, threadID);
    if (!followed || *followed)
        return;
    searched_.erase(threadID);
    *followed = std::make_unique<FollowedLog>(
        loop_, watcher_, log, [this, threadID](const CodexObservedPhase& phase, bool isInitialRead) {
            if (callback_)
                callback_(threadID, phase, isInitialRead);
        });
}

bool CodexSessionLifecycleObserver::followBranch(const std::vector<Path>& branch) {
    std::erase_if(branchWatches_, [&](const auto& entry) { return !contains(branch, entry.first); });
    bool isWatched = true;
    bool isNew = false;
    for (const Path& folder : branch) {
        auto& watch = branchWatches_[folder];
        if (watch)
            continue;
        watch = watcher_.watch(folder, [this] { branchChanged(); });
        isWatched &= static_cast<bool>(watch);
        isNew = true;
    }
    if (!isWatched)
        branchWatches_.clear();
    followedBranch_ = isWatched ? branch : std::vector<Path>{};
    // A log may have appeared before the watch began.
    hasBranchChanged_ |= isWatched && isNew;
    return isWatched;
}

void CodexSessionLifecycleObserver::branchChanged() {
    if (searched_.empty())
        return;
    hasBranchChanged_ = true;
    if (!locating_.isRunning())
        locating_ = scope_.spawn(locateMissingLogs());
}

} // namespace velk
