#include "VELK_Zarn_Host/core/agent_preview_asset_store.hpp"
#include "base/text.hpp"
#include "platform/qt/images/qt_file_previewer.hpp"
#include "support/expectations.hpp"
#include "support/locations.hpp"
#include "support/loops.hpp"

#include <QImage>
#include <fmt/core.h>

namespace velk::test {
namespace {

struct PreviewAssets : testing::Test {
    std::vector<AgentTaskPreviewBlock> rewrite(std::string_view message) {
        return store.rewriteMessage(ClientID::codex, "task", message, folder.path());
    }
    std::optional<ClientAsset> serve(std::string_view link) {
        return loop.run(store.asset(ClientID::codex, rewrite(link).front().assetToken.value()));
    }

    ScratchFolder folder;
    ManualLoop loop;
    AgentPreviewAssetStore store{loop, qtFilePreviewer()};
};

/// The system's previewer, counting the thumbnails it makes.
struct CountingPreviewer {
    static std::optional<Bytes> thumbnail(ByteView image, int maximumSide) {
        ++made;
        return qtFilePreviewer().thumbnail(image, maximumSide);
    }
    static FilePreviewer previewer() { return {qtFilePreviewer().mediaType, thumbnail}; }
    static inline int made = 0;
};

TEST_F(PreviewAssets, LinksToServableFilesBecomeBlocks) {
    appendToFile(folder / "a b.png", "png");
    appendToFile(folder / "doc.pdf", "pdf");
    appendToFile(folder / "empty.txt", "");
    const std::pair<std::string, std::string_view> cases[] = {
        {" no [links] (here) [a]() [b](c\n) ", " no [links] (here) [a]() [b](c\n) "},
        {"See ![ Chart ](<a b.png>) here.", "See|_[Image: Chart]_|here."},
        {"[](<a\\ b.png>)[x](a b.png)", "_[Image: a b.png]_|[x](a b.png)"},
        {"[x] [Report](doc.pdf \"title\") [r.txt](./doc.pdf)", "[x]|_[File: Report.pdf]_|_[File: r.txt]_"},
        {"![Report](doc.pdf) ![](missing.png) [e](empty.txt) [f](.)",
         "[Report](doc.pdf) [Image](missing.png) [e](empty.txt) [f](.)"},
        {"[u](file://" + folder.path().native() + "/a%20b.png)", "_[Image: u]_"},
    };
    for (const auto& [message, expected] : cases) {
        const std::string text = AgentPreviewAssetStore::attachmentPlaceholderText(rewrite(message));
        EXPECT_EQ(text::replacing(text, "\n\n", "|"), expected);
    }
    EXPECT_FALSE(store.localFile("doc.pdf"));

    constexpr std::size_t most = AgentPreviewAssetStore::maximumAssetsPerMessage;
    const auto blocks =
        rewrite("Many: " + text::join(std::vector<std::string>(most + 1, "[d](doc.pdf)"), " "));
    ASSERT_EQ(blocks.size(), most + 2);
    EXPECT_EQ(blocks[most], AgentTaskPreviewBlock::file(*blocks[1].assetToken, fmt::format("file-{}", most),
                                                        "d.pdf", "application/pdf", 3));
    EXPECT_EQ(blocks[most + 1],
              AgentTaskPreviewBlock::markdownBlock("[d](doc.pdf)", fmt::format("markdown-{}", most + 1)));
}

TEST_F(PreviewAssets, OnlyTheOwnersNewestTokensAreServed) {
    // printf 'codex\x1fs\x1f/a\x1f3' | sha256sum
    EXPECT_EQ(store.register_(ClientID::codex, "s", {.url = "/a", .byteCount = 3}),
              "preview:f08ea911d57410b8f79fb9b9a00c0b28ba94f1ad93684e267658e7e1b3ae3a58");

    appendToFile(folder / "notes.txt", "notes");
    const auto add = [&](int scope) {
        return store.register_(ClientID::codex, std::to_string(scope),
                               *store.localFile("notes.txt", folder.path()));
    };
    const std::string renewed = add(0);
    const std::string forgotten = add(1);
    add(0);
    for (int scope = 2; scope <= static_cast<int>(AgentPreviewAssetStore::maximumEntries); ++scope)
        add(scope);
    EXPECT_EQ(loop.run(store.asset(ClientID::codex, renewed)),
              (ClientAsset{ClientID::codex, renewed, "text/plain", toBytes("notes")}));
    EXPECT_FALSE(loop.run(store.asset(ClientID::cursor, renewed)));
    EXPECT_FALSE(loop.run(store.asset(ClientID::codex, forgotten)));

    std::filesystem::resize_file(folder / "notes.txt", AgentPreviewAssetStore::maximumFileBytes + 1);
    EXPECT_FALSE(loop.run(store.asset(ClientID::codex, renewed)));
}

TEST_F(PreviewAssets, AnImageIsServedAsAThumbnailUnlessItsPixelsAreTooMany) {
    const auto save = [&](const char* name, int width, int height) {
        QImage image(width, height, QImage::Format_Mono);
        image.fill(0);
        image.save((folder / name).c_str());
    };
    save("wide.bmp", 4096, 64);
    const auto thumbnail = serve("![](wide.bmp)").value();
    EXPECT_EQ(thumbnail.mediaType, "image/png");
    EXPECT_EQ(QImage::fromData(QByteArrayView(thumbnail.data), "PNG").size(), QSize(2048, 32));

    save("huge.png", 9000, 9000);
    EXPECT_TRUE(asText(serve("![](huge.png)").value().data) == readFile(folder / "huge.png"));
}

TEST_F(PreviewAssets, RequestsForOneImageShareOneThumbnailAndNoneIsMadeForRequestersThatWent) {
    CountingPreviewer::made = 0;
    AgentPreviewAssetStore counting(loop, CountingPreviewer::previewer());
    const auto image = [&](const char* name) {
        QImage picture(64, 64, QImage::Format_Mono);
        picture.fill(0);
        picture.save((folder / name).c_str());
        // A file written this very moment could change again without its stamp showing it.
        std::filesystem::last_write_time(folder / name, std::filesystem::file_time_type::clock::now() - 1h);
        return counting.rewriteMessage(ClientID::codex, "s", fmt::format("![]({})", name), folder.path())
            .front()
            .assetToken.value();
    };
    TaskScope scope(loop);
    const auto request = [&](const std::string& token, int count, std::vector<TaskHandle>& requests,
                             int& served) {
        for (int index = 0; index < count; ++index)
            requests.push_back(scope.spawn([&, token]() -> Task<> {
                if (const auto asset = co_await counting.asset(ClientID::codex, token))
                    served += asset->mediaType == "image/png" ? 1 : 0;
            }));
    };

    const std::string first = image("a.png");
    std::vector<TaskHandle> requests;
    int served = 0;
    request(first, 20, requests, served);
    loop.drain();
    EXPECT_EQ(served, 20);
    EXPECT_EQ(CountingPreviewer::made, 1);
    // Kept, until the file changes.
    request(first, 1, requests, served);
    loop.drain();
    EXPECT_EQ(CountingPreviewer::made, 1);
    image("a.png");
    request(first, 1, requests, served);
    loop.drain();
    EXPECT_EQ(served, 22);
    EXPECT_EQ(CountingPreviewer::made, 2);

    const std::string second = image("b.png");
    requests.clear();
    request(second, 200, requests, served);
    // Their session closes as soon as they have asked.
    loop.post([&] {
        for (TaskHandle& handle : requests)
            handle.cancel();
    });
    loop.drain();
    EXPECT_EQ(CountingPreviewer::made, 2);
    EXPECT_EQ(served, 22);
}

TEST_F(PreviewAssets, ARequestWaitingWhenItsStoreEndsGetsNoAsset) {
    auto doomed = std::make_unique<AgentPreviewAssetStore>(loop, qtFilePreviewer());
    appendToFile(folder / "notes.txt", "notes");
    const std::string token =
        doomed->register_(ClientID::codex, "s", *doomed->localFile("notes.txt", folder.path()));
    TaskScope scope(loop);
    std::optional<std::optional<ClientAsset>> answer;
    scope.spawn([&]() -> Task<> { answer = co_await doomed->asset(ClientID::codex, token); });
    loop.post([&] { doomed.reset(); });
    loop.drain();
    ASSERT_TRUE(answer.has_value()) << "still waiting";
    EXPECT_FALSE(*answer);
}

TEST_F(PreviewAssets, OnlyTheFirstLinksOfAMessageAreLookedUp) {
    appendToFile(folder / "doc.txt", "doc");
    for (const std::size_t missing :
         {AgentPreviewAssetStore::maximumLinksLookedUp - 1, AgentPreviewAssetStore::maximumLinksLookedUp}) {
        std::string message;
        for (std::size_t index = 0; index < missing; ++index)
            message += fmt::format("[{}](missing{}.txt) ", index, index);
        message += "[doc](doc.txt)";
        const auto blocks = rewrite(message);
        const bool isResolved = std::ranges::any_of(
            blocks, [](const AgentTaskPreviewBlock& block) { return block.assetToken.has_value(); });
        EXPECT_EQ(isResolved, missing < AgentPreviewAssetStore::maximumLinksLookedUp) << missing;
    }
}

} // namespace
} // namespace velk::test
