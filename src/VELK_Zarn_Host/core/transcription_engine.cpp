#include "VELK_Zarn_Host/core/transcription_engine.hpp"

namespace velk {

std::string_view errorDescription(LocalTranscriptionFailure failure) {
    using enum LocalTranscriptionFailure;
    switch (failure) {
    case audioConversionFailed:
        return "The audio could not be converted";
    case inputUnavailable:
        return "The selected microphone is unavailable";
    case processFailed:
        return "Transcription failed";
    case runtimeMissing:
        return "The dictation engine is unavailable";
    case modelMissing:
        return "Download the dictation model to use dictation";
    case permissionDenied:
        return "Allow VELK Zarn Host to use the microphone";
    case alreadyRecording:
        return "A dictation is already in progress";
    case notRecording:
        return "No dictation is being recorded";
    case recordingTooShort:
        return "The recording was too short";
    case emptyTranscript:
        return "No speech was recognised";
    case invalidUpload:
        return "The uploaded audio is not valid";
    }
    return {};
}

} // namespace velk
