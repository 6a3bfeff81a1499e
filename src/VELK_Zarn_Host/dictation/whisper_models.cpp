#include "VELK_Zarn_Host/dictation/whisper_models.hpp"

#include "base/utility.hpp"

#include <array>
#include <vector>

namespace velk {
namespace {

namespace fs = std::filesystem;

constexpr std::array catalog{
    WhisperModel{"base", "Base", "ggml-base.bin", 147'951'465, "Fits an 8 GB Mac alongside your other apps."},
    WhisperModel{"large-v3-turbo-q5_0", "Large v3 Turbo", "ggml-large-v3-turbo-q5_0.bin", 574'041'195,
                 "About a third of Base's error rate. Best on 16 GB or more."},
};

Path huggingFaceCache(const Paths& paths) {
    if (const auto cache = environmentVariable("HF_HUB_CACHE"))
        return *cache;
    return Path(environmentVariable("HF_HOME").value_or(paths.home / ".cache/huggingface")) / "hub";
}

} // namespace

std::span<const WhisperModel> WhisperModelCatalog::entries() {
    return catalog;
}

const WhisperModel* WhisperModelCatalog::entry(std::string_view id) {
    return findBy(catalog, &WhisperModel::id, id);
}

Path whisperModelFolder(const Paths& paths) {
    return paths.home / ".cache/whisper.cpp";
}

bool isWhisperModelInstalled(const Paths& paths, const WhisperModel& model) {
    std::error_code error;
    return fs::is_regular_file(whisperModelFolder(paths) / model.fileName, error);
}

std::optional<Path> findWhisperModel(const Paths& paths, const WhisperModel& model) {
    std::error_code error;
    std::vector folders{whisperModelFolder(paths)};
    const Path snapshots = huggingFaceCache(paths) / "models--ggerganov--whisper.cpp/snapshots";
    for (fs::directory_iterator snapshot(snapshots, error); snapshot != fs::end(snapshot);
         snapshot.increment(error))
        folders.push_back(*snapshot);

    for (const Path& folder : folders) {
        if (fs::is_regular_file(folder / model.fileName, error))
            return folder / model.fileName;
    }
    return std::nullopt;
}

} // namespace velk
