#include "VELK_Zarn_Host/clients/cursor/lifecycle_log_observer.hpp"

#include "base/text.hpp"
#include "base/utility.hpp"

#include <algorithm>

namespace velk {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t chunkSize = 1 << 20;

bool isHidden(const Path& path) {
    return path.filename().native().starts_with('.');
}

/// Stamps each folder before it is listed.
std::set<Path> rendererLogsBelow(const Path& folder, std::vector<std::pair<Path, FileStamp>>& folders) {
    std::set<Path> logs;
    std::error_code error;
    folders.emplace_back(folder, FileStamp(folder));
    for (fs::recursive_directory_iterator entry(folder, fs::directory_options::skip_permission_denied, error);
         entry != fs::end(entry); entry.increment(error)) {
        if (isHidden(*entry))
            entry.disable_recursion_pending();
        else if (entry->path().filename() == "renderer.log")
            logs.insert(*entry);
        else if (entry->is_directory(error) && !entry->is_symlink(error))
            folders.emplace_back(*entry, FileStamp(*entry));
    }
    return logs;
}

bool isUnchanged(const std::vector<std::pair<Path, FileStamp>>& folders) {
    return std::ranges::all_of(
        folders, [](const auto& folder) { return FileStamp(folder.first).isUnchangedSince(folder.second); });
}

} // namespace

/// Each launch has a folder that is named after its time.
std::set<Path> CursorLifecycleLogObserver::rendererLogURLs(const Path& logsRoot) {
    if (const FileStamp stamp(logsRoot); !stamp.isUnchangedSince(logsRootStamp_)) {
        std::set<Path, std::greater<>> launches;
        std::error_code error;
        for (fs::directory_iterator entry(logsRoot, error); entry != fs::end(entry); entry.increment(error)) {
            if (!isHidden(*entry))
                launches.insert(*entry);
        }
        launches_.assign(launches.begin(), launches.end());
        std::erase_if(emptyLaunches_, [&](const auto& entry) { return !launches.contains(entry.first); });
        logsRootStamp_ = stamp;
    }
    for (const Path& launch : launches_) {
        if (const FolderStamps* folders = lookUp(emptyLaunches_, launch); folders && isUnchanged(*folders))
            continue;
        FolderStamps folders;
        if (auto logs = rendererLogsBelow(launch, folders); !logs.empty()) {
            emptyLaunches_.erase(launch);
            return logs;
        }
        emptyLaunches_[launch] = std::move(folders);
    }
    return {};
}

CursorActivity CursorLifecycleLogObserver::poll(const Path& logsRoot) {
    const std::set<Path> files = rendererLogURLs(logsRoot);
    std::erase_if(logs_, [&](const auto& entry) { return !files.contains(entry.first); });

    CursorActivity activity;
    for (const Path& file : files) {
        Log& log = logs_[file];
        try {
            log.ingest(ReadableFile(file));
        } catch (const FileError&) {
            // What it has told so far stands, and the next poll goes on from there.
        }
        log.tracker.mergeInto(activity);
    }
    latestTimingByComposerID_ = activity.latestTimingByComposerID;
    return activity;
}

void CursorLifecycleLogObserver::Log::ingest(const ReadableFile& file) {
    if (file.size() < offset)
        *this = {};
    // A log first seen large, from a host started late, is followed from the first whole line of its last
    // chunk: what runs now was told there, and the rest would cost a read of all of it.
    if (!std::exchange(isSeen, true) && file.size() > chunkSize) {
        offset = file.size() - chunkSize - 1;
        isInOverlongLine = true;
    }
    if (isGivenUp)
        offset = file.size();
    const std::uint64_t end = std::min(file.size(), offset + maximumReadPerPoll);
    while (offset < end) {
        const std::string chunk = file.read(offset, chunkSize);
        const std::size_t lastLineEnd = chunk.rfind('\n');
        if (lastLineEnd == chunk.npos) {
            if (chunk.size() < chunkSize)
                return;
            isInOverlongLine = true;
            offset += chunk.size();
            continue;
        }
        const std::size_t start = std::exchange(isInOverlongLine, false) ? chunk.find('\n') : 0;
        for (const std::string_view line :
             text::split(std::string_view(chunk).substr(start, lastLineEnd - start), '\n')) {
            tracker.apply(line);
            if (tracker.isOverfull()) {
                tracker = {};
                isGivenUp = true;
                offset = file.size();
                return;
            }
        }
        offset += lastLineEnd + 1;
    }
}

} // namespace velk
