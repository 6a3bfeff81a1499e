#include "VELK_Zarn_Host/dictation/whisper_model_downloader.hpp"
#include "platform/qt/http/qt_bounded_http_client.hpp"
#include "support/http/loopback_http_server.hpp"
#include "support/http/scripted_http_server.hpp"
#include "support/test_context.hpp"

#include <fcntl.h>
#include <fmt/core.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <fstream>

namespace velk {
namespace {

using Server = test::LoopbackHTTPServer;

TEST(ModelDownload, ResumesWhereItWasCutAndAppearsOnlyWhenWhole) {
    const WhisperModel model{.id = "tiny", .fileName = "tiny.bin", .sizeBytes = 10};
    test::TestContext<test::RealLoop> context;
    Server::Response response;
    const Server server([&](const Server::Request& request) {
        return request.target == "/models/tiny.bin"
                   ? Server::Response{302, {{"Location", "/storage"}}, "moved"}
                   : response;
    });
    context.info = AppInfo({{"VELKWhisperModelBaseURL", server.url() + "/models"}});
    QtStreamingHTTPClient http;
    const auto download = [&](Server::Response next) {
        response = std::move(next);
        WhisperModelDownloader downloader(context, http);
        downloader.download(model);
        EXPECT_TRUE(
            context.loop.runUntil([&] { return !downloader.progress() || downloader.progress()->failure; }));
        EXPECT_EQ(findWhisperModel(context.paths, model).has_value(), !downloader.progress());
        return downloader.progress() ? *downloader.progress()->failure : "done";
    };

    EXPECT_EQ(download({404}), "The download failed with status 404");
    EXPECT_EQ(download({.body = "too short"}), "The download did not match the expected size");
    EXPECT_NE(download({.headers = {{"ETag", "\"v1\""}}, .body = "0123456789", .cutAfter = 4}), "done");
    EXPECT_EQ(download({206, {{"Content-Range", "bytes 4-9/10"}}, "456789"}), "done");

    EXPECT_EQ(server.requests().back().headers.at("range"), "bytes=4-");
    EXPECT_EQ(server.requests().back().headers.at("if-range"), "\"v1\"");
    EXPECT_EQ(readFile(context.paths.home / ".cache/whisper.cpp/tiny.bin"), "0123456789");
}

TEST(ModelDownload, APartialDownloadOfAnotherModelIsRemovedUnlessAnotherHostWritesIt) {
    const WhisperModel model{.id = "tiny", .fileName = "tiny.bin", .sizeBytes = 10};
    test::TestContext<test::RealLoop> context;
    const Server server([](const Server::Request&) { return Server::Response{.body = "0123456789"}; });
    context.info = AppInfo({{"VELKWhisperModelBaseURL", server.url()}});
    const Path folder = context.paths.home / ".cache/whisper.cpp";
    writeFileAtomically(folder / "large.bin.download", "cut off by a kill");
    writeFileAtomically(folder / "base.bin.download", "being written");
    writeFileAtomically(folder / "notes.txt", "mine");
    const FileDescriptor held(::open((folder / "base.bin.download").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(::flock(held.get(), LOCK_EX | LOCK_NB), 0);

    QtStreamingHTTPClient http;
    WhisperModelDownloader downloader(context, http);
    downloader.download(model);
    EXPECT_TRUE(
        context.loop.runUntil([&] { return !downloader.progress() || downloader.progress()->failure; }));
    EXPECT_FALSE(downloader.progress());
    EXPECT_FALSE(std::filesystem::exists(folder / "large.bin.download"));
    EXPECT_EQ(readFile(folder / "base.bin.download"), "being written");
    EXPECT_EQ(readFile(folder / "notes.txt"), "mine");
}

TEST(ModelDownload, TwoHostsOnOneHomeInstallOneWholeCopy) {
    const WhisperModel model{.id = "tiny", .fileName = "tiny.bin", .sizeBytes = 10};
    test::TestContext<test::RealLoop> context;
    const Server server([](const Server::Request&) { return Server::Response{.body = "0123456789"}; });
    context.info = AppInfo({{"VELKWhisperModelBaseURL", server.url()}});
    QtStreamingHTTPClient http;
    WhisperModelDownloader release(context, http);
    WhisperModelDownloader dev(context, http);
    release.download(model);
    dev.download(model);
    const auto isOver = [](const WhisperModelDownloader& downloader) {
        return !downloader.progress() || downloader.progress()->failure;
    };
    EXPECT_TRUE(context.loop.runUntil([&] { return isOver(release) && isOver(dev); }));
    EXPECT_NE(!release.progress(), !dev.progress()) << "exactly one of them downloads";
    const auto& refused = release.progress() ? release.progress() : dev.progress();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->failure, "The model is already being downloaded");
    EXPECT_EQ(readFile(context.paths.home / ".cache/whisper.cpp/tiny.bin"), "0123456789");
}

TEST(ModelDownload, OnlyAFileOfTheModelsSizeAndDigestIsInstalled) {
    test::TestContext<test::RealLoop> context;
    const Server server([](const Server::Request&) { return Server::Response{.body = "0123456789"}; });
    context.info = AppInfo({{"VELKWhisperModelBaseURL", server.url()}});
    QtStreamingHTTPClient http;
    const Path partial = context.paths.home / ".cache/whisper.cpp/tiny.bin.download";
    // SHA-256 of "0123456789".
    constexpr std::string_view digest = "84d89877f0d4041efb6bf91a16f0248f2fd573e6af05c19f96bedb9f882f7882";
    const std::string zeros(digest.size(), '0');
    // Another program on the same file that takes no lock.
    enum class Writer { none, appends, replaces };
    const std::string replaced = fmt::format("Could not write {}: Device or resource busy", partial.native());
    const struct {
        std::string_view sha256;
        Writer writer;
        std::optional<std::string> failure;
    } cases[] = {
        {{}, Writer::none, std::nullopt},
        {digest, Writer::none, std::nullopt},
        {std::string_view(zeros), Writer::none, "The download did not match the expected checksum"},
        {{}, Writer::appends, "The download did not match the expected size"},
        {digest, Writer::replaces, replaced},
    };
    for (const auto& [sha256, writer, failure] : cases) {
        std::filesystem::remove_all(context.paths.home / ".cache");
        const WhisperModel model{.id = "tiny", .fileName = "tiny.bin", .sizeBytes = 10, .sha256 = sha256};
        WhisperModelDownloader downloader(context, http);
        const Subscription growing = downloader.onProgress().subscribe([&] {
            if (!downloader.progress() || downloader.progress()->fractionCompleted == 0 ||
                std::filesystem::file_size(partial) != model.sizeBytes)
                return;
            if (writer == Writer::appends)
                std::ofstream(partial, std::ios::app) << "!";
            // Starts its own copy under the same name.
            if (writer == Writer::replaces) {
                std::filesystem::remove(partial);
                std::ofstream(partial) << "0123";
            }
        });
        downloader.download(model);
        EXPECT_TRUE(
            context.loop.runUntil([&] { return !downloader.progress() || downloader.progress()->failure; }));
        EXPECT_EQ(downloader.progress() ? downloader.progress()->failure : std::nullopt, failure) << sha256;
        EXPECT_EQ(isWhisperModelInstalled(context.paths, model), !failure) << sha256;
        // The other program's copy is its own.
        EXPECT_EQ(std::filesystem::exists(partial), writer == Writer::replaces) << sha256;
    }
}

TEST(ModelDownload, FailsWhereSomethingOtherThanAFileStandsForThePartialDownload) {
    const WhisperModel model{.id = "tiny", .fileName = "tiny.bin", .sizeBytes = 10};
    test::TestContext<test::RealLoop> context;
    const Server server([](const Server::Request&) { return Server::Response{.body = "0123456789"}; });
    context.info = AppInfo({{"VELKWhisperModelBaseURL", server.url()}});
    QtStreamingHTTPClient http;
    const Path partial = context.paths.home / ".cache/whisper.cpp/tiny.bin.download";
    std::filesystem::create_directories(partial.parent_path());
    const Path elsewhere = context.root / "elsewhere";
    writeFileAtomically(elsewhere, "keep");

    const std::function<void()> obstacles[] = {
        [&] { ASSERT_EQ(::mkfifo(partial.c_str(), 0600), 0); },
        [&] { std::filesystem::create_symlink(elsewhere, partial); },
        [&] { std::filesystem::create_directory(partial); },
    };
    for (const auto& place : obstacles) {
        std::filesystem::remove_all(partial);
        place();
        WhisperModelDownloader downloader(context, http);
        downloader.download(model);
        EXPECT_TRUE(
            context.loop.runUntil([&] { return !downloader.progress() || downloader.progress()->failure; }));
        ASSERT_TRUE(downloader.progress());
        EXPECT_TRUE(downloader.progress()->failure);
        EXPECT_FALSE(findWhisperModel(context.paths, model));
    }
    EXPECT_EQ(readFile(elsewhere), "keep");
}

TEST(ModelDownload, AServerThatSendsTooLittleTooSlowlyFailsTheDownload) {
    // A byte within each read's silence, for ever.
    struct Trickling final : HTTPClient {
        struct Response final : HTTPResponse {
            int status() const override { return 200; }
            std::optional<std::string> header(std::string_view) const override { return std::nullopt; }
            Task<std::string> read() override {
                co_await sleepFor(50s);
                co_return "x";
            }
        };
        Task<std::unique_ptr<HTTPResponse>> send(HTTPRequest) override {
            co_return std::make_unique<Response>();
        }
    };
    const WhisperModel model{.id = "tiny", .fileName = "tiny.bin", .sizeBytes = 1 << 30};
    test::TestContext<> context;
    Trickling http;
    WhisperModelDownloader downloader(context, http);
    downloader.download(model);
    context.loop.advance(5min);
    ASSERT_TRUE(downloader.progress());
    EXPECT_EQ(downloader.progress()->failure, std::nullopt);
    context.loop.advance(1min);
    EXPECT_EQ(downloader.progress()->failure, "The download stalled");
}

TEST(ModelDownload, AServerWhoseHeadNeverEndsIsLeft) {
    const WhisperModel model{.id = "tiny", .fileName = "tiny.bin", .sizeBytes = 10};
    test::TestContext<test::RealLoop> context;
    test::ScriptedServer server("HTTP/1.1 200 OK\r\n", test::ScriptedServer::headerLines);
    const std::string url = server.url();
    context.info = AppInfo({{"VELKWhisperModelBaseURL", url.substr(0, url.find('/', 8))}});
    QtStreamingHTTPClient http;
    WhisperModelDownloader downloader(context, http);
    downloader.download(model);
    EXPECT_TRUE(
        context.loop.runUntil([&] { return downloader.progress() && downloader.progress()->failure; }));
    EXPECT_EQ(downloader.progress()->failure,
              "The server's reply could not be used: its header is too large");
    EXPECT_TRUE(context.loop.runUntil([&] { return server.isHungUp; }));
    EXPECT_LT(server.written, test::ScriptedServer::mostWritten);
}

} // namespace
} // namespace velk
