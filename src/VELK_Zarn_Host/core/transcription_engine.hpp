#pragma once

#include "base/bytes.hpp"
#include "base/task.hpp"

#include <string>

namespace velk {

struct TranscriptionStateSnapshot;
enum class TranscriptionProviderID;

enum class LocalTranscriptionFailure {
    audioConversionFailed,
    inputUnavailable,
    processFailed,
    runtimeMissing,
    modelMissing,
    permissionDenied,
    alreadyRecording,
    notRecording,
    recordingTooShort,
    emptyTranscript,
    invalidUpload,
};

std::string_view errorDescription(LocalTranscriptionFailure failure);
using LocalTranscriptionError = CodedError<LocalTranscriptionFailure>;

/// Turns speech into a pending transcript, one dictation at a time. Throws `LocalTranscriptionError`.
class TranscriptionEngine : Pinned {
public:
    virtual ~TranscriptionEngine() = default;

    virtual const TranscriptionStateSnapshot& state() const = 0;
    virtual const Signal<TranscriptionStateSnapshot>& onStateChange() const = 0;
    /// The phase is `ready` and the text is not blank.
    virtual bool hasPendingTranscript() const = 0;

    /// Records from this computer's microphone.
    virtual Task<> startRecording() = 0;
    /// Transcribes the recording and keeps the text as the pending transcript.
    virtual Task<std::string> stopRecording() = 0;
    /// Notes that a controller is recording.
    virtual void beginControllerDictation() = 0;
    /// Transcribes what the controller recorded and keeps the text as the pending transcript.
    virtual Task<std::string> transcribeControllerAudio(Bytes audio, std::string fileExtension) = 0;

    /// Closes the microphone, abandons a running transcription (whose task throws `CancellationError`), drops
    /// the pending transcript and publishes the idle state, with "Dictation cancelled" as its detail if
    /// `isCancellation`.
    virtual void reset(bool isCancellation) = 0;

    virtual void refreshInputDevices() = 0;
    virtual void refreshReadiness() = 0;

    // Each of these returns the display name of what it acted on; a model that the catalog does not know
    // changes nothing, and is named by its id.
    virtual std::string selectInput(const std::string& deviceID) = 0;
    virtual std::string selectProvider(TranscriptionProviderID provider) = 0;
    virtual std::string selectModel(const std::string& modelID) = 0;
    virtual std::string downloadModel(const std::string& modelID) = 0;
    /// Also throws `FileError`.
    virtual std::string removeModel(const std::string& modelID) = 0;
};

} // namespace velk
