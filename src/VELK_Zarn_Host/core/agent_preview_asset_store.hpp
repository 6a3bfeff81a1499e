#pragma once

#include "base/background.hpp"
#include "base/bounded_queue.hpp"
#include "base/file_stamp.hpp"
#include "base/promise.hpp"
#include "base/signal.hpp"
#include "domain/agent/task_preview.hpp"
#include "domain/client/action.hpp"
#include "platform/file_previewer.hpp"

#include <deque>

namespace velk {

/// A controller cannot open the host's files, so the files that an agent's message links become tokens which
/// it can ask for. Only what has been registered is ever served. Main thread.
class AgentPreviewAssetStore : Pinned {
public:
    /// A file is served whole in one asset, which goes in one frame.
    static constexpr std::size_t maximumFileBytes = 16 << 20;
    /// Links of a message beyond these stay links.
    static constexpr std::size_t maximumAssetsPerMessage = 12;
    /// Registrations; only the newest are served.
    static constexpr std::size_t maximumEntries = 64;
    /// Links of a message that are looked up on the disk; the others stay text. Each costs a look at the
    /// disk on the main thread, and a message may hold millions.
    static constexpr std::size_t maximumLinksLookedUp = 48;
    /// Thumbnails kept, the newest: a preview shows the same few images again and again.
    static constexpr QueueBounds keptThumbnails{.count = 4, .bytes = std::size_t{32} << 20};

    struct LocalFile {
        /// Absolute, and without symbolic links.
        Path url;
        std::string mediaType;
        bool isImage = false;
        std::int64_t byteCount = 0;
    };

    AgentPreviewAssetStore(EventLoop& loop, FilePreviewer previewer);
    /// Requests still waiting get no asset.
    ~AgentPreviewAssetStore();

    /// Splits a markdown message into text and the files that it links, which it registers. Never empty.
    std::vector<AgentTaskPreviewBlock>
    rewriteMessage(const ClientID& clientID, std::string_view scope, std::string_view message,
                   const std::optional<Path>& baseDirectory = std::nullopt);
    /// The file that a link's target names, if it may be served.
    std::optional<LocalFile> localFile(std::string_view target,
                                       const std::optional<Path>& baseDirectory = std::nullopt) const;
    /// Returns the token. Only the newest registrations are kept.
    std::string register_(const ClientID& clientID, std::string_view scope, const LocalFile& file);
    /// An image is served as a thumbnail. Absent for another client's token. Requests for one asset share one
    /// load, which ends once all of them have gone; loads take their turns one at a time.
    Task<std::optional<ClientAsset>> asset(ClientID clientID, std::string token) const;

    /// The blocks as plain text.
    static std::string attachmentPlaceholderText(const std::vector<AgentTaskPreviewBlock>& blocks);

private:
    struct Entry {
        std::string token;
        ClientID clientID;
        LocalFile file;
    };

    struct Load {
        Promise<std::optional<ClientAsset>> result;
        int waiters = 0;
        TaskHandle task;
    };
    struct Thumbnail {
        std::string token;
        FileStamp stamp;
        std::shared_ptr<const Bytes> png;
    };
    using LoadKey = std::pair<std::string, std::string>;

    Task<> load(LoadKey key, Entry entry, std::shared_ptr<Load> load) const;

    FilePreviewer previewer_;
    /// Oldest first.
    std::deque<Entry> entries_;
    // Serving changes nothing that a caller sees but the time it takes.
    mutable std::map<LoadKey, std::shared_ptr<Load>> loads_;
    mutable BoundedQueue<Thumbnail> thumbnails_;
    mutable SerialWorker loader_;
    mutable TaskScope scope_;
    Lifetime lifetime_;
};

} // namespace velk
