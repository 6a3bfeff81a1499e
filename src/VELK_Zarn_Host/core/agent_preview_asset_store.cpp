#include "VELK_Zarn_Host/core/agent_preview_asset_store.hpp"

#include "base/background.hpp"
#include "base/crypto.hpp"
#include "base/text.hpp"

#include <fmt/core.h>

namespace velk {
namespace {

using Block = AgentTaskPreviewBlock;
using LocalFile = AgentPreviewAssetStore::LocalFile;

using Limits = AgentPreviewAssetStore;
constexpr int maximumThumbnailSide = 2048;
constexpr auto thumbnailMediaType = "image/png";
constexpr auto notFound = std::string_view::npos;

/// "[label](target)", or "![label](target)" for an embed.
struct Link {
    std::size_t start;
    std::size_t end;
    bool isEmbed;
    std::string_view label;
    std::string_view target;
};

/// Takes time in proportion to the text, where a pattern would start over at every bracket.
std::optional<Link> firstLink(std::string_view text) {
    std::size_t targetEnd = 0;
    for (std::size_t open = text.find('['), close = 0; open != notFound; open = text.find('[', close)) {
        close = text.find(']', open);
        if (close == notFound)
            break;
        if (!text.substr(close).starts_with("]("))
            continue;
        const std::size_t targetStart = close + 2;
        if (targetEnd < targetStart)
            targetEnd = text.find_first_of(")\n", targetStart);
        if (targetEnd == notFound)
            break;
        if (targetEnd > targetStart && text[targetEnd] == ')') {
            const bool isEmbed = text.substr(0, open).ends_with('!');
            return Link{.start = isEmbed ? open - 1 : open,
                        .end = targetEnd + 1,
                        .isEmbed = isEmbed,
                        .label = text::trimmed(text.substr(open + 1, close - open - 1)),
                        .target = text.substr(targetStart, targetEnd - targetStart)};
        }
    }
    return std::nullopt;
}

/// Without angle brackets, or else without the title that may follow it.
std::string bareTarget(std::string_view target) {
    target = text::trimmed(target);
    if (target.starts_with('<') && target.ends_with('>'))
        target = target.substr(1, target.size() - 2);
    else if (!target.empty())
        target = text::words(target).front();
    return text::replacing(target, "\\ ", " ");
}

std::optional<std::string> pathOfFileURL(std::string_view afterScheme) {
    std::string_view path = afterScheme.substr(0, afterScheme.find_first_of("?#"));
    if (path.starts_with("//"))
        path.remove_prefix(std::min(path.find('/', 2), path.size()));
    return path.starts_with('/') ? text::percentDecoded(path) : std::nullopt;
}

std::optional<Path> targetPath(std::string_view target, const std::optional<Path>& baseDirectory) {
    constexpr std::string_view scheme = "file:";
    if (text::equalsIgnoringCase(target.substr(0, scheme.size()), scheme))
        return pathOfFileURL(target.substr(scheme.size()));
    if (target.starts_with('/'))
        return target;
    return baseDirectory ? std::optional(*baseDirectory / target) : std::nullopt;
}

Block assetBlock(const LocalFile& file, std::string token, std::string_view label, std::size_t index) {
    std::string title = label.empty() ? file.url.filename().native() : std::string(label);
    if (file.isImage)
        return Block::image(std::move(token), fmt::format("image-{}", index), std::move(title),
                            thumbnailMediaType, file.byteCount);
    if (Path(title).extension().native().size() <= 1)
        title += file.url.extension();
    return Block::file(std::move(token), fmt::format("file-{}", index), std::move(title), file.mediaType,
                       file.byteCount);
}

struct LoadedAsset {
    std::optional<ClientAsset> asset;
    /// Of the file from which a new thumbnail was made.
    std::optional<FileStamp> thumbnailStamp;
};

/// Nothing once `stop` is requested: nobody waits for it any more.
LoadedAsset loadAsset(ClientAsset asset, const LocalFile& file, FilePreviewer previewer,
                      const std::optional<std::pair<FileStamp, std::shared_ptr<const Bytes>>>& kept,
                      const std::stop_token& stop) {
    if (stop.stop_requested())
        return {};
    const FileStamp stamp(file.url);
    if (kept && stamp.isUnchangedSince(kept->first)) {
        asset.mediaType = thumbnailMediaType;
        asset.data = *kept->second;
        return {std::move(asset)};
    }
    try {
        asset.data = toBytes(readFile(file.url, Limits::maximumFileBytes));
    } catch (const FileError&) {
        return {};
    }
    if (asset.data.empty() || stop.stop_requested())
        return {};

    auto thumbnail = file.isImage ? previewer.thumbnail(asset.data, maximumThumbnailSide) : std::nullopt;
    if (thumbnail && thumbnail->size() <= Limits::maximumFileBytes) {
        asset.mediaType = thumbnailMediaType;
        asset.data = std::move(*thumbnail);
        return {std::move(asset), stamp};
    }
    return {std::move(asset)};
}

} // namespace

std::vector<Block> AgentPreviewAssetStore::rewriteMessage(const ClientID& clientID, std::string_view scope,
                                                          std::string_view message,
                                                          const std::optional<Path>& baseDirectory) {
    std::vector<Block> blocks;
    std::string pending;
    const auto flush = [&] {
        if (const auto text = text::trimmed(pending); !text.empty())
            blocks.push_back(
                Block::markdownBlock(std::string(text), fmt::format("markdown-{}", blocks.size())));
        pending.clear();
    };

    std::string_view rest = message;
    std::size_t assetCount = 0;
    std::size_t lookedUp = 0;
    while (const auto link = firstLink(rest)) {
        pending += rest.substr(0, link->start);
        const auto file = assetCount < Limits::maximumAssetsPerMessage && lookedUp++ < maximumLinksLookedUp
                              ? localFile(link->target, baseDirectory)
                              : std::nullopt;
        if (file && (file->isImage || !link->isEmbed)) {
            flush();
            blocks.push_back(
                assetBlock(*file, register_(clientID, scope, *file), link->label, blocks.size()));
            ++assetCount;
        } else if (link->isEmbed) {
            pending += fmt::format("[{}]({})", link->label.empty() ? "Image" : link->label, link->target);
        } else {
            pending += rest.substr(link->start, link->end - link->start);
        }
        rest.remove_prefix(link->end);
    }
    if (rest.size() == message.size())
        return {Block::markdownBlock(std::string(message), "markdown-0")};

    pending += rest;
    flush();
    return blocks;
}

std::optional<LocalFile> AgentPreviewAssetStore::localFile(std::string_view target,
                                                           const std::optional<Path>& baseDirectory) const {
    const auto path = targetPath(bareTarget(target), baseDirectory);
    if (!path || contains(path->native(), '\0'))
        return std::nullopt;

    std::error_code failure;
    Path url = std::filesystem::canonical(path->lexically_normal(), failure);
    // Only a regular file has a size.
    const auto size = std::filesystem::file_size(url, failure);
    if (failure || size < 1 || size > Limits::maximumFileBytes)
        return std::nullopt;

    const std::string mediaType = previewer_.mediaType(url).value_or("application/octet-stream");
    return LocalFile{std::move(url), mediaType, mediaType.starts_with("image/"),
                     static_cast<std::int64_t>(size)};
}

std::string AgentPreviewAssetStore::register_(const ClientID& clientID, std::string_view scope,
                                              const LocalFile& file) {
    const std::string identity =
        fmt::format("{}\x1F{}\x1F{}\x1F{}", clientID.rawValue, scope, file.url.native(), file.byteCount);
    std::string token = "preview:" + encodeHex(sha256(asBytes(identity)));

    std::erase_if(entries_, [&](const Entry& entry) { return entry.token == token; });
    entries_.push_back({token, clientID, file});
    if (entries_.size() > Limits::maximumEntries)
        entries_.pop_front();
    return token;
}

AgentPreviewAssetStore::AgentPreviewAssetStore(EventLoop& loop, FilePreviewer previewer)
    : previewer_(previewer),
      thumbnails_(
          keptThumbnails, [](const Thumbnail& kept) { return kept.png->size(); },
          QueueOverflow::displaceOldest),
      // Identical requests share one load, so no more can wait than there are entries.
      loader_(loop, {.count = Limits::maximumEntries, .bytes = 0}),
      scope_(loop) {}

AgentPreviewAssetStore::~AgentPreviewAssetStore() {
    for (const auto& [key, load] : std::exchange(loads_, {}))
        load->result.resolve(std::nullopt);
}

Task<std::optional<ClientAsset>> AgentPreviewAssetStore::asset(ClientID clientID, std::string token) const {
    const Entry* entry = findBy(entries_, &Entry::token, token);
    if (!entry || entry->clientID != clientID)
        co_return std::nullopt;
    LoadKey key{clientID.rawValue, token};
    std::shared_ptr<Load>& shared = loads_[key];
    if (!shared) {
        shared = std::make_shared<Load>();
        shared->task = scope_.spawn(load(key, *entry, shared));
    }
    const std::shared_ptr<Load> joined = shared;
    ++joined->waiters;
    const ScopeExit leave([this, key, joined, alive = lifetime_.watch()] {
        if (--joined->waiters > 0 || alive.expired())
            return;
        // Nobody wants it any more: a load that has not started never does.
        joined->task.cancel();
        if (const auto* current = lookUp(loads_, key); current && *current == joined)
            loads_.erase(key);
    });
    co_return co_await joined->result.wait();
}

Task<> AgentPreviewAssetStore::load(LoadKey key, Entry entry, std::shared_ptr<Load> load) const {
    std::optional<std::pair<FileStamp, std::shared_ptr<const Bytes>>> kept;
    if (const Thumbnail* thumbnail = findBy(thumbnails_, &Thumbnail::token, entry.token))
        kept.emplace(thumbnail->stamp, thumbnail->png);
    const auto forget = [&] {
        if (const auto* current = lookUp(loads_, key); current && *current == load)
            loads_.erase(key);
    };
    LoadedAsset loaded;
    try {
        loaded = co_await loader_.run(
            [entry, previewer = previewer_, kept = std::move(kept), stop = this_task::stopToken()] {
                return loadAsset({entry.clientID, entry.token, entry.file.mediaType}, entry.file, previewer,
                                 kept, stop);
            });
    } catch (const WorkRefusedError&) {
        // Loads that nobody waits for any more may still hold their places in line: the requests are told.
        forget();
        load->result.reject(std::current_exception());
        co_return;
    }
    forget();
    if (loaded.thumbnailStamp && loaded.asset) {
        thumbnails_.eraseIf([&](const Thumbnail& thumbnail) { return thumbnail.token == entry.token; });
        thumbnails_.push(
            {entry.token, *loaded.thumbnailStamp, std::make_shared<const Bytes>(loaded.asset->data)});
    }
    load->result.resolve(std::move(loaded.asset));
}

std::string AgentPreviewAssetStore::attachmentPlaceholderText(const std::vector<Block>& blocks) {
    std::vector<std::string> paragraphs;
    for (const Block& block : blocks) {
        if (block.kind == AgentTaskPreviewBlockKind::image)
            paragraphs.push_back(fmt::format("_[Image: {}]_", block.title.value_or("Response image")));
        else if (block.kind == AgentTaskPreviewBlockKind::file)
            paragraphs.push_back(fmt::format("_[File: {}]_", block.title.value_or("Response file")));
        else if (block.markdown)
            paragraphs.push_back(*block.markdown);
    }
    return text::join(paragraphs, "\n\n");
}

} // namespace velk
