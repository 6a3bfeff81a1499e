#include "VELK_Zarn_Host/dictation/local_whisper_provider.hpp"

#include "VELK_Zarn_Host/core/transcription_engine.hpp"
#include "VELK_Zarn_Host/dictation/audio_conversion.hpp"
#include "base/text.hpp"
#include "platform/child_process.hpp"

#include <fmt/core.h>
#include <unistd.h>

namespace velk {
namespace {

constexpr std::string_view selectedModelKey = "transcription.localWhisper.selectedModelID";
constexpr std::string_view executablePathKey = "transcription.localWhisper.executablePath";
constexpr std::string_view modelPathKey = "transcription.localWhisper.modelPath";

constexpr std::size_t longestTranscript = 1 << 20;
constexpr std::string_view recordingFolderPrefix = "velk-zarn-dictation-";

/// The large model on an old processor takes several times as long as the speech did.
Duration timeLimitFor(Duration speech) {
    return 2min + 10 * speech;
}

LocalTranscriptionError processFailure(std::string_view reason) {
    constexpr auto failure = LocalTranscriptionFailure::processFailed;
    return {failure, fmt::format("{}: {}", errorDescription(failure), reason)};
}

Task<std::string> readOutput(ChildProcess& tool) {
    std::string output;
    for (ssize_t count = -1; count != 0;) {
        co_await waitUntilReady(tool.output.get(), EventLoop::Readiness::readable);
        std::array<char, 4096> buffer;
        count = ::read(tool.output.get(), buffer.data(), buffer.size());
        output.append(buffer.data(), static_cast<std::size_t>(std::max<ssize_t>(count, 0)));
        if (output.size() > longestTranscript)
            throw processFailure("whisper-cli wrote too much");
    }
    if (const auto status = co_await tool.waitForExit(); status != 0)
        throw processFailure(fmt::format("whisper-cli ended with status {}", status));
    co_return output;
}

/// Only one host runs at a time, so an older folder is a killed host's; this host's own come later.
void removeLeftoverRecordings(const Path& parent, std::filesystem::file_time_type startedAt) {
    std::error_code error;
    for (std::filesystem::directory_iterator entry(parent, error);
         !error && entry != std::filesystem::end(entry); entry.increment(error)) {
        std::error_code ignored;
        if (entry->path().filename().native().starts_with(recordingFolderPrefix) &&
            entry->is_directory(ignored) && !entry->is_symlink(ignored) &&
            entry->last_write_time(ignored) < startedAt)
            std::filesystem::remove_all(entry->path(), ignored);
    }
}

} // namespace

LocalWhisperProvider::LocalWhisperProvider(HostContext context) : context_(context) {
    context.loop.runInBackground(
        [parent = context.paths.temporary, startedAt = std::filesystem::file_time_type::clock::now()] {
            removeLeftoverRecordings(parent, startedAt);
        });
}

TranscriptionProviderDescriptor LocalWhisperProvider::descriptor() const {
    return {TranscriptionProviderID::localWhisper, "Local Whisper", "More accurate. Needs a model download.",
            true};
}

TranscriptionProvider::Readiness LocalWhisperProvider::readiness() const {
    if (!executable())
        return {TranscriptionPhase::unavailable, "The dictation engine is unavailable"};
    if (const WhisperModel& model = selectedModelEntry(); !fileOf(model))
        return {TranscriptionPhase::modelMissing,
                fmt::format("Download the {} model to use dictation", model.displayName)};
    return {TranscriptionPhase::idle, "Local Whisper ready"};
}

Task<std::string> LocalWhisperProvider::transcribe(SpeechAudio audio) {
    const auto program = executable();
    const auto model = fileOf(selectedModelEntry());
    if (!program || !model)
        throw LocalTranscriptionError(program ? LocalTranscriptionFailure::modelMissing
                                              : LocalTranscriptionFailure::runtimeMissing);
    const Duration limit = timeLimitFor(audio.duration());

    try {
        const auto folder = co_await offMain([parent = context_.paths.temporary, audio = std::move(audio)] {
            auto created = std::make_unique<TemporaryFolder>(parent, recordingFolderPrefix);
            writeFileAtomically(created->path() / "speech.wav", encodeWAV(audio));
            return created;
        });
        ChildProcess tool(
            {.executable = *program,
             .arguments = {"-m", *model, "-f", folder->path() / "speech.wav", "-l", "auto", "-nt", "-np"},
             .environment = currentEnvironment(),
             .input = ChildProcess::Stream::discarded,
             .errors = ChildProcess::Stream::discarded,
             .endsWithHost = true});
        const std::string output =
            co_await withTimeout(limit, readOutput(tool), processFailure("whisper-cli took too long"));
        // What the model writes for silence.
        co_return text::replacing(output, "[BLANK_AUDIO]", " ");
    } catch (const FileError& error) {
        throw processFailure(error.what());
    }
}

const WhisperModel& LocalWhisperProvider::selectedModelEntry() const {
    const WhisperModel* chosen =
        WhisperModelCatalog::entry(context_.defaults.get<std::string>(selectedModelKey).value_or(""));
    return chosen ? *chosen : WhisperModelCatalog::entries().front();
}

void LocalWhisperProvider::selectModel(const WhisperModel& model) {
    context_.defaults.set(selectedModelKey, std::string(model.id));
}

TranscriptionModelDescriptor LocalWhisperProvider::describe(const WhisperModel& model) const {
    return {.id = std::string(model.id),
            .displayName = std::string(model.displayName),
            .fileName = std::string(model.fileName),
            .sizeBytes = model.sizeBytes,
            .isInstalled = isWhisperModelInstalled(context_.paths, model),
            .detail = std::string(model.detail)};
}

std::optional<Path> LocalWhisperProvider::executable() const {
    std::error_code ignored;
    const Path besideHost =
        std::filesystem::read_symlink("/proc/self/exe", ignored).replace_filename("whisper-cli");
    for (const Path& place :
         {Path(context_.defaults.get<std::string>(executablePathKey).value_or("")), besideHost,
          Path("/opt/homebrew/bin/whisper-cli"), Path("/usr/local/bin/whisper-cli")}) {
        if (place.is_absolute() && isExecutableFile(place))
            return place;
    }
    return findExecutable("whisper-cli");
}

std::optional<Path> LocalWhisperProvider::fileOf(const WhisperModel& model) const {
    std::error_code ignored;
    const auto configured = context_.defaults.get<std::string>(modelPathKey);
    if (configured && model.id == selectedModelEntry().id &&
        std::filesystem::is_regular_file(*configured, ignored))
        return *configured;
    return findWhisperModel(context_.paths, model);
}

} // namespace velk
