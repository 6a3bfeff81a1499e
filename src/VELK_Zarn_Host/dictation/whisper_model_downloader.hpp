#pragma once

#include "VELK_Zarn_Host/core/host_context.hpp"
#include "VELK_Zarn_Host/dictation/whisper_models.hpp"
#include "domain/dictation/transcription.hpp"
#include "platform/http_client.hpp"

namespace velk {

/// Fetches one model at a time. A model appears under its name only when it is whole; a broken-off download
/// goes on where it stopped.
class WhisperModelDownloader : Pinned {
public:
    WhisperModelDownloader(HostContext context, HTTPClient& http);

    /// Does nothing while a download is running.
    void download(const WhisperModel& model);
    /// Throws `FileError`.
    void removeModel(const WhisperModel& model);

    /// The running download, or the last one if it failed.
    const std::optional<TranscriptionModelDownload>& progress() const { return progress_; }
    const Signal<>& onProgress() const { return onProgress_; }

private:
    Task<> run(WhisperModel model);
    Task<> fetch(WhisperModel model);
    HTTPRequest requestFor(const WhisperModel& model, std::uint64_t offset) const;
    void report(std::optional<TranscriptionModelDownload> progress);

    HostContext context_;
    HTTPClient& http_;
    std::optional<TranscriptionModelDownload> progress_;
    Signal<> onProgress_;
    TaskScope tasks_;
};

} // namespace velk
