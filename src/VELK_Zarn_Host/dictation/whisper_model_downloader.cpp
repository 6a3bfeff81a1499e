#include "VELK_Zarn_Host/dictation/whisper_model_downloader.hpp"

#include "base/crypto.hpp"

#include <fcntl.h>
#include <fmt/core.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velk {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view baseURLKey = "VELKWhisperModelBaseURL";
constexpr const char* defaultBaseURL = "https://huggingface.co/ggerganov/whisper.cpp/resolve/main/";
/// The server's tag for the version of the file that the partial download belongs to.
constexpr std::string_view resumeDataKey = "transcription.localWhisper.resumeData";
constexpr std::string_view resumeModelKey = "transcription.localWhisper.resumeModelID";

/// A server that sends a byte now and then, each within the silence that a read allows, would hold the
/// download for ever: it fails once this much time passes without this much more of the file.
constexpr Duration stallLimit = 5min;
constexpr std::uint64_t progressBytes = 1 << 20;

constexpr int statusOK = 200;
constexpr int statusPartialContent = 206;
constexpr int statusRangeNotSatisfiable = 416;

/// Tries to take the partial file again when another host renamed or removed it between our open and our
/// lock.
constexpr int openAttempts = 3;

std::string hexadecimal(ByteView bytes) {
    std::string text;
    for (const std::uint8_t byte : bytes)
        text += fmt::format("{:02x}", byte);
    return text;
}

/// The file that grows beside the model's place, locked for as long as it is written: another host on the
/// same home would append its own copy to it. Every operation blocks.
class PartialFile {
public:
    /// Only a regular file of its own: a FIFO would block the open for good, and a link would lead elsewhere.
    explicit PartialFile(Path whole) : whole_(std::move(whole)), path_(whole_.native() + ".download") {
        fs::create_directories(whole_.parent_path());
        for (int attempt = 0; attempt < openAttempts; ++attempt) {
            file_ = FileDescriptor(::open(
                path_.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644));
            if (!file_)
                throw FileError("write", path_);
            struct stat status{};
            if (::fstat(file_.get(), &status) != 0)
                throw FileError("write", path_);
            if (!S_ISREG(status.st_mode))
                throw FileError("write", path_, std::errc::invalid_argument);
            if (::flock(file_.get(), LOCK_EX | LOCK_NB) != 0) {
                if (errno == EWOULDBLOCK)
                    throw Error("The model is already being downloaded");
                throw FileError("lock", path_);
            }
            // Locked after the other host had put it in the model's place, it would be the model itself.
            if (isNamed())
                return;
        }
        throw FileError("write", path_, std::errc::device_or_resource_busy);
    }

    std::uint64_t size() const {
        struct stat status{};
        if (::fstat(file_.get(), &status) != 0)
            throw FileError("read", path_);
        return static_cast<std::uint64_t>(status.st_size);
    }
    void restart() const {
        if (::ftruncate(file_.get(), 0) != 0)
            throw FileError("write", path_);
    }
    void append(std::string_view bytes) const { writeAll(file_, bytes, path_); }
    void discard() const { fs::remove(path_); }

    std::string sha256() const {
        SHA256Hasher hasher;
        std::vector<std::uint8_t> buffer(readChunkBytes);
        for (off_t offset = 0;;) {
            const ssize_t count = ::pread(file_.get(), buffer.data(), buffer.size(), offset);
            if (count < 0)
                throw FileError("read", path_);
            if (count == 0)
                break;
            hasher.update(ByteView(buffer.data(), static_cast<std::size_t>(count)));
            offset += count;
        }
        return hexadecimal(hasher.finish());
    }

    void complete() const {
        if (::fsync(file_.get()) != 0)
            throw FileError("write", whole_);
        // A program that takes no lock may have put a copy of its own under the name: not what was checked.
        if (!isNamed())
            throw FileError("write", path_, std::errc::device_or_resource_busy);
        if (::rename(path_.c_str(), whole_.c_str()) != 0)
            throw FileError("write", whole_);
    }

private:
    /// Whether the name still leads to this file.
    bool isNamed() const {
        struct stat open{}, named{};
        return ::fstat(file_.get(), &open) == 0 && ::lstat(path_.c_str(), &named) == 0 &&
               named.st_dev == open.st_dev && named.st_ino == open.st_ino;
    }

    static constexpr std::size_t readChunkBytes = 1 << 20;

    Path whole_;
    Path path_;
    FileDescriptor file_;
};

/// The partial downloads of other models that no host is writing: one cut off by a kill stays otherwise, up
/// to the size of the largest model, once another model is downloaded.
void discardOtherPartialFiles(const Path& folder, const Path& kept) {
    std::error_code error;
    for (fs::directory_iterator entry(folder, error); !error && entry != fs::directory_iterator();
         entry.increment(error)) {
        const Path& path = entry->path();
        if (path == kept || path.extension() != ".download")
            continue;
        const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        struct stat open{}, named{};
        // Held, it is another host's download; and only the file that was locked is removed.
        if (file && ::fstat(file.get(), &open) == 0 && S_ISREG(open.st_mode) &&
            ::flock(file.get(), LOCK_EX | LOCK_NB) == 0 && ::lstat(path.c_str(), &named) == 0 &&
            named.st_dev == open.st_dev && named.st_ino == open.st_ino)
            ::unlink(path.c_str());
    }
}

} // namespace

WhisperModelDownloader::WhisperModelDownloader(HostContext context, HTTPClient& http)
    : context_(context), http_(http), tasks_(context.loop) {}

void WhisperModelDownloader::download(const WhisperModel& model) {
    if (progress_ && !progress_->failure)
        return;
    tasks_.spawn(run(model));
    report({{.modelID = std::string(model.id)}});
}

void WhisperModelDownloader::removeModel(const WhisperModel& model) {
    const Path file = whisperModelFolder(context_.paths) / model.fileName;
    if (::unlink(file.c_str()) != 0)
        throw FileError("remove", file);
}

Task<> WhisperModelDownloader::run(WhisperModel model) {
    try {
        co_await fetch(model);
        context_.defaults.remove(resumeModelKey);
        context_.defaults.remove(resumeDataKey);
        report(std::nullopt);
    } catch (const std::runtime_error& error) {
        report({{.modelID = std::string(model.id), .failure = error.what()}});
    }
}

Task<> WhisperModelDownloader::fetch(WhisperModel model) {
    const auto file = co_await offMain([whole = whisperModelFolder(context_.paths) / model.fileName] {
        auto partial = std::make_shared<const PartialFile>(whole);
        discardOtherPartialFiles(whole.parent_path(), whole.native() + ".download");
        return partial;
    });
    const bool canResume =
        context_.defaults.get<std::string>(resumeModelKey) == model.id && file->size() < model.sizeBytes;
    std::uint64_t received = canResume ? file->size() : 0;

    const auto response = co_await http_.send(requestFor(model, received));
    const bool continues =
        response->status() == statusPartialContent &&
        response->header("Content-Range").value_or("").starts_with(fmt::format("bytes {}-", received));
    if (!continues && response->status() != statusOK) {
        if (response->status() == statusPartialContent || response->status() == statusRangeNotSatisfiable)
            context_.defaults.remove(resumeModelKey);
        throw Error(fmt::format("The download failed with status {}", response->status()));
    }
    if (!continues || received == 0) {
        received = 0;
        co_await offMain([file] { file->restart(); });
    }
    context_.defaults.set(resumeModelKey, std::string(model.id));
    context_.defaults.set(resumeDataKey, toBytes(response->header("ETag").value_or("")));

    Instant progressedAt = context_.loop.now();
    std::uint64_t progressedTo = received;
    while (received <= model.sizeBytes) {
        std::string piece = co_await response->read();
        if (piece.empty())
            break;
        received += piece.size();
        if (received - progressedTo >= progressBytes) {
            progressedAt = context_.loop.now();
            progressedTo = received;
        } else if (context_.loop.now() - progressedAt > stallLimit) {
            throw Error("The download stalled");
        }
        co_await offMain([file, piece = std::move(piece)] { file->append(piece); });
        // Whole percents: every change goes out to every controller.
        const std::uint64_t percent = std::min(received, model.sizeBytes) * 100 / model.sizeBytes;
        report({{.modelID = std::string(model.id), .fractionCompleted = static_cast<double>(percent) / 100}});
    }

    // What is on disk, not what was received: a writer that does not lock may have added to it.
    const auto failure = co_await offMain([file, model, received]() -> std::optional<std::string_view> {
        if (received != model.sizeBytes || file->size() != model.sizeBytes)
            return "The download did not match the expected size";
        if (!model.sha256.empty() && file->sha256() != model.sha256)
            return "The download did not match the expected checksum";
        return std::nullopt;
    });
    if (failure) {
        co_await offMain([file] { file->discard(); });
        throw Error(std::string(*failure));
    }
    co_await offMain([file] { file->complete(); });
}

HTTPRequest WhisperModelDownloader::requestFor(const WhisperModel& model, std::uint64_t offset) const {
    std::string base = context_.info[baseURLKey].string().value_or(defaultBaseURL);
    if (!base.ends_with('/'))
        base += '/';
    // Offsets count the bytes of the file itself, so it must not be compressed on the way.
    HTTPRequest request{.url = base.append(model.fileName),
                        .headers = {{"Accept-Encoding", "identity"}},
                        .followsRedirects = true};
    if (offset > 0) {
        request.headers["Range"] = fmt::format("bytes={}-", offset);
        if (const auto tag = context_.defaults.get<Bytes>(resumeDataKey); tag && !tag->empty())
            request.headers["If-Range"] = asText(*tag);
    }
    return request;
}

void WhisperModelDownloader::report(std::optional<TranscriptionModelDownload> progress) {
    if (progress == progress_)
        return;
    progress_ = std::move(progress);
    onProgress_.emit();
}

} // namespace velk
