#pragma once

#include "base/task.hpp"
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

    struct LocalFile {
        /// Absolute, and without symbolic links.
        Path url;
        std::string mediaType;
        bool isImage = false;
        std::int64_t byteCount = 0;
    };

    explicit AgentPreviewAssetStore(FilePreviewer previewer) : previewer_(previewer) {}

    /// Splits a markdown message into text and the files that it links, which it registers. Never empty.
    std::vector<AgentTaskPreviewBlock>
    rewriteMessage(const ClientID& clientID, std::string_view scope, std::string_view message,
                   const std::optional<Path>& baseDirectory = std::nullopt);
    /// The file that a link's target names, if it may be served.
    std::optional<LocalFile> localFile(std::string_view target,
                                       const std::optional<Path>& baseDirectory = std::nullopt) const;
    /// Returns the token. Only the newest registrations are kept.
    std::string register_(const ClientID& clientID, std::string_view scope, const LocalFile& file);
    /// An image is served as a thumbnail. Absent for another client's token.
    Task<std::optional<ClientAsset>> asset(ClientID clientID, std::string token) const;

    /// The blocks as plain text.
    static std::string attachmentPlaceholderText(const std::vector<AgentTaskPreviewBlock>& blocks);

private:
    struct Entry {
        std::string token;
        ClientID clientID;
        LocalFile file;
    };

    FilePreviewer previewer_;
    /// Oldest first.
    std::deque<Entry> entries_;
};

} // namespace velk
