#pragma once

#include "platform/paths.hpp"

#include <span>

namespace velk {

struct WhisperModel {
    std::string_view id;
    std::string_view displayName;
    std::string_view fileName;
    std::uint64_t sizeBytes = 0;
    std::string_view detail;
    /// SHA-256 in lower-case hexadecimal, or empty where none is published.
    std::string_view sha256 = {};
};

namespace WhisperModelCatalog {

/// The first is the default.
std::span<const WhisperModel> entries();
const WhisperModel* entry(std::string_view id);

} // namespace WhisperModelCatalog

/// The folder that the host downloads to, and the only one that it removes from.
Path whisperModelFolder(const Paths& paths);
/// Whether the model's file is in that folder. A model found only elsewhere can be used but not removed, so
/// it does not count.
bool isWhisperModelInstalled(const Paths& paths, const WhisperModel& model);

/// The model's file, in that folder or in the Hugging Face cache.
std::optional<Path> findWhisperModel(const Paths& paths, const WhisperModel& model);

} // namespace velk
