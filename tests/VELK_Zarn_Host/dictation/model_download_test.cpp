#include "VELK_Zarn_Host/dictation/whisper_model_downloader.hpp"
#include "platform/qt/http/qt_http_client.hpp"
#include "support/http/loopback_http_server.hpp"
#include "support/test_context.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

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
    QtHTTPClient http;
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

TEST(ModelDownload, FailsWhereSomethingOtherThanAFileStandsForThePartialDownload) {
    const WhisperModel model{.id = "tiny", .fileName = "tiny.bin", .sizeBytes = 10};
    test::TestContext<test::RealLoop> context;
    const Server server([](const Server::Request&) { return Server::Response{.body = "0123456789"}; });
    context.info = AppInfo({{"VELKWhisperModelBaseURL", server.url()}});
    QtHTTPClient http;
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

} // namespace
} // namespace velk
