#include "VELK_Zarn_Host/dictation/local_whisper_provider.hpp"

#include "VELK_Zarn_Host/core/transcription_engine.hpp"
#include "VELK_Zarn_Host/dictation/audio_conversion.hpp"
#include "base/text.hpp"
#include "platform/child_process.hpp"

#include <fcntl.h>
#include <fmt/core.h>
#include <sys/file.h>
#include <sys/stat.h>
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

/// Appends what the pipe holds now, and says whether more may come.
bool readAvailable(int descriptor, std::string& output) {
    for (;;) {
        std::array<char, 4096> buffer;
        const ssize_t count = ::read(descriptor, buffer.data(), buffer.size());
        if (count <= 0)
            return count < 0 && (errno == EAGAIN || errno == EINTR);
        output.append(buffer.data(), static_cast<std::size_t>(count));
        if (output.size() > longestTranscript)
            throw processFailure("whisper-cli wrote too much");
    }
}

Task<> readUntilEnd(int descriptor, std::string& output, std::exception_ptr& failure) {
    try {
        while (readAvailable(descriptor, output))
            co_await waitUntilReady(descriptor, EventLoop::Readiness::readable);
    } catch (const LocalTranscriptionError&) {
        failure = std::current_exception();
    }
}

/// What the tool wrote until it ended. A child that it left running may hold the pipe open for ever: once
/// the tool has ended, what the pipe holds is all it wrote, and the group is ended with the `ChildProcess`.
Task<std::string> readOutput(ChildProcess& tool) {
    std::string output;
    std::exception_ptr failure;
    TaskScope scope(this_task::loop());
    const TaskHandle reader = scope.spawn(readUntilEnd(tool.output.get(), output, failure));
    const std::int32_t status = co_await tool.waitForExit();
    reader.cancel();
    co_await reader.join();
    if (!failure) {
        try {
            readAvailable(tool.output.get(), output);
        } catch (const LocalTranscriptionError&) {
            failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
    if (status != 0)
        throw processFailure(fmt::format("whisper-cli ended with status {}", status));
    co_return output;
}

/// The folder's own lock, held for as long as it is in use. Copies of the host under other identifiers share
/// the runtime folder but not the single-instance lock, so this is what tells a killed host's folder from one
/// in use.
FileDescriptor lockFolder(const Path& folder) {
    return FileDescriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

bool takeLock(const FileDescriptor& lock) {
    return lock && ::flock(lock.get(), LOCK_EX | LOCK_NB) == 0;
}

class RecordingFolder {
public:
    /// Another host's start may remove a new folder before it is locked: then it takes another.
    explicit RecordingFolder(const Path& parent) {
        for (int attempt = 1;; ++attempt) {
            folder_ = std::make_unique<TemporaryFolder>(parent, recordingFolderPrefix);
            lock_ = lockFolder(folder_->path());
            struct stat locked{}, named{};
            if (takeLock(lock_) && ::fstat(lock_.get(), &locked) == 0 &&
                ::lstat(folder_->path().c_str(), &named) == 0 && locked.st_dev == named.st_dev &&
                locked.st_ino == named.st_ino)
                return;
            if (attempt == 3)
                throw FileError("lock", folder_->path(), std::errc::resource_unavailable_try_again);
        }
    }

    const Path& path() const { return folder_->path(); }

private:
    // Declared first so that the folder is gone before the lock is given up.
    FileDescriptor lock_;
    std::unique_ptr<TemporaryFolder> folder_;
};

void removeLeftoverRecordings(const Path& parent) {
    std::error_code error;
    for (std::filesystem::directory_iterator entry(parent, error);
         !error && entry != std::filesystem::end(entry); entry.increment(error)) {
        if (!entry->path().filename().native().starts_with(recordingFolderPrefix))
            continue;
        // Held until the folder is gone.
        if (const FileDescriptor lock = lockFolder(entry->path()); takeLock(lock)) {
            std::error_code ignored;
            std::filesystem::remove_all(entry->path(), ignored);
        }
    }
}

} // namespace

LocalWhisperProvider::LocalWhisperProvider(HostContext context) : context_(context) {
    context.loop.runInBackground([parent = context.paths.temporary] { removeLeftoverRecordings(parent); });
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
        auto folder = co_await offMain([parent = context_.paths.temporary, audio = std::move(audio)] {
            auto created = std::make_unique<RecordingFolder>(parent);
            // A fresh private folder: nobody reads the file before it is complete.
            const Path speech = created->path() / "speech.wav";
            const FileDescriptor file(
                ::open(speech.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (!file)
                throw FileError("create", speech);
            writeWAV(file, audio, speech);
            return created;
        });
        // The transcriber's group is in the child groups record while it runs, so a start after a kill of the
        // host ends what it left.
        ChildProcess tool(context_.children, {.executable = *program,
                                              .arguments = {"-m", *model, "-f", folder->path() / "speech.wav",
                                                            "-l", "auto", "-nt", "-np"},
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
