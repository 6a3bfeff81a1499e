#include "VELK_Zarn_Host/dictation/local_transcription_service.hpp"

#include "VELK_Zarn_Host/dictation/audio_conversion.hpp"
#include "base/text.hpp"

#include <fmt/core.h>

namespace velk {
namespace {

using Phase = TranscriptionPhase;
using Failure = LocalTranscriptionFailure;

constexpr std::string_view providerKey = "transcription.selectedProviderID";
constexpr Duration shortestRecording = 300ms;
constexpr std::size_t longestExtension = 8;

bool isPlainExtension(std::string_view extension) {
    const auto isPlain = [](unsigned char byte) { return byte < 0x80 && text::isAlphanumeric(byte); };
    return !extension.empty() && extension.size() <= longestExtension &&
           std::ranges::all_of(extension, isPlain);
}

/// An id that no catalog has, named back in a few hundred bytes: the answer escapes each of its characters,
/// and one of megabytes would be larger than any frame.
std::string unknownModel(std::string_view modelID) {
    constexpr std::size_t longestNamed = 256;
    const std::string_view named = text::firstCharacters(modelID, longestNamed, longestNamed);
    return named.size() < modelID.size() ? std::string(named) + "…" : std::string(modelID);
}

} // namespace

LocalTranscriptionService::LocalTranscriptionService(HostContext context, Microphone& microphone,
                                                     SpeechRecognizer& recognizer, HTTPClient& http)
    : context_(context),
      recorder_(microphone, context.defaults),
      whisper_(context),
      systemSpeech_(recognizer),
      downloader_(context, http),
      providerID_(context.defaults.get<TranscriptionProviderID>(providerKey)
                      .value_or(TranscriptionProviderID::localWhisper)),
      state_(TranscriptionStateSnapshot::localWhisperDefault()),
      microphoneChanges_(microphone.onChange().subscribe([this] { refreshInputDevices(); })),
      downloadProgress_(downloader_.onProgress().subscribe([this] { refreshReadiness(); })),
      step_(context.loop),
      // One dictation converts at a time; a cancelled one may still be finishing its conversion.
      conversions_(context.loop, {.count = 4, .bytes = 0}) {
    refreshReadiness();
}

TranscriptionProvider& LocalTranscriptionService::provider() {
    if (providerID_ == TranscriptionProviderID::localWhisper)
        return whisper_;
    return systemSpeech_;
}

bool LocalTranscriptionService::isDictating() const {
    return state_.phase == Phase::recording || state_.phase == Phase::processing || step_.isRunning();
}

void LocalTranscriptionService::requireReadyProvider() {
    const auto [phase, detail] = provider().readiness();
    if (phase == Phase::idle)
        return;
    refreshReadiness();
    throw LocalTranscriptionError(
        phase == Phase::modelMissing ? Failure::modelMissing : Failure::runtimeMissing, detail);
}

template <typename T>
Task<T> LocalTranscriptionService::interruptibly(Task<T> step) {
    const Promise<T> outcome;
    const TaskHandle running = step_.replace(outcome.settleWith(std::move(step)));
    // A caller that is cancelled takes the dictation with it, so that nothing goes on unattended.
    try {
        co_return co_await outcome.wait();
    } catch (const CancellationError&) {
        if (running.isRunning())
            reset(true);
        throw;
    }
}

Task<> LocalTranscriptionService::startRecording() {
    if (isDictating())
        throw LocalTranscriptionError(Failure::alreadyRecording);
    requireReadyProvider();
    co_await interruptibly(openMicrophone());
}

Task<> LocalTranscriptionService::openMicrophone() {
    co_await recorder_.start();
    listensOnController_ = false;
    publish(Phase::recording, "Listening on " + recorder_.inputName().value_or("selected microphone"));
}

void LocalTranscriptionService::beginControllerDictation() {
    if (isDictating())
        throw LocalTranscriptionError(Failure::alreadyRecording);
    requireReadyProvider();
    listensOnController_ = true;
    publish(Phase::recording, fmt::format("Listening on {}", DictationRecorder::controllerInputName));
}

Task<std::string> LocalTranscriptionService::stopRecording() {
    auto recorded = [audio = recorder_.finish()](std::stop_token) mutable { return std::move(audio); };
    publish(Phase::processing, "Transcribing locally");
    co_return co_await interruptibly(transcribe(std::move(recorded)));
}

Task<std::string> LocalTranscriptionService::transcribeControllerAudio(Bytes audio,
                                                                       std::string fileExtension) {
    if (recorder_.isRecording() || step_.isRunning())
        throw LocalTranscriptionError(Failure::alreadyRecording);
    publish(Phase::processing, "Transcribing iPhone audio locally");
    auto uploaded = [audio = std::move(audio), fileExtension](std::stop_token stop) {
        if (audio.empty() || !isPlainExtension(fileExtension))
            throw LocalTranscriptionError(Failure::invalidUpload);
        return decodeSpeech(audio, std::move(stop));
    };
    co_return co_await interruptibly(transcribe(std::move(uploaded)));
}

Task<std::string> LocalTranscriptionService::transcribe(std::function<SpeechAudio(std::stop_token)> source) {
    try {
        SpeechAudio audio = co_await conversions_.run(
            [source = std::move(source), stop = this_task::stopToken()] { return source(stop); });
        if (audio.duration() < shortestRecording)
            throw LocalTranscriptionError(Failure::recordingTooShort);
        requireReadyProvider();
        const std::string heard = co_await provider().transcribe(std::move(audio));
        this_task::throwIfCancelled();

        // One line: in a composer, a line break may send the message.
        std::string transcript = text::join(text::words(text::sanitized(heard)), " ");
        if (transcript.empty())
            throw LocalTranscriptionError(Failure::emptyTranscript);
        publish(Phase::ready, "Transcript ready to send", transcript);
        co_return transcript;
    } catch (const Error& error) {
        this_task::throwIfCancelled();
        listensOnController_ = false;
        publish(Phase::failed, error.what());
        throw;
    }
}

void LocalTranscriptionService::reset(bool isCancellation) {
    step_.cancel();
    recorder_.cancel();
    listensOnController_ = false;
    auto [phase, detail] = provider().readiness();
    publish(phase, isCancellation && phase == Phase::idle ? "Dictation cancelled" : std::move(detail));
}

void LocalTranscriptionService::refreshReadiness() {
    // A download or a look at the settings must not cost the user what they are saying.
    if (isDictating() || hasPendingTranscript())
        republish();
    else
        reset(false);
}

std::string LocalTranscriptionService::selectInput(const std::string& deviceID) {
    std::string name = recorder_.selectInput(deviceID);
    publish(state_.phase, "Microphone selected: " + name, state_.pendingText);
    return name;
}

std::string LocalTranscriptionService::selectProvider(TranscriptionProviderID id) {
    if (id != providerID_) {
        providerID_ = id;
        context_.defaults.set(providerKey, id);
        if (isDictating())
            reset(false);
        else
            refreshReadiness();
    }
    return provider().descriptor().displayName;
}

// An id that the catalog does not know, from a controller of another version say, changes nothing and is
// named as it came.
std::string LocalTranscriptionService::selectModel(const std::string& modelID) {
    const WhisperModel* model = WhisperModelCatalog::entry(modelID);
    if (model)
        whisper_.selectModel(*model);
    refreshReadiness();
    return model ? std::string(model->displayName) : unknownModel(modelID);
}

std::string LocalTranscriptionService::downloadModel(const std::string& modelID) {
    const WhisperModel* model = WhisperModelCatalog::entry(modelID);
    if (!model)
        return unknownModel(modelID);
    downloader_.download(*model);
    return std::string(model->displayName);
}

std::string LocalTranscriptionService::removeModel(const std::string& modelID) {
    const WhisperModel* model = WhisperModelCatalog::entry(modelID);
    if (!model)
        return unknownModel(modelID);
    try {
        downloader_.removeModel(*model);
    } catch (const FileError&) {
        // Another program may have removed it since the last look.
        refreshReadiness();
        throw;
    }
    refreshReadiness();
    return std::string(model->displayName);
}

void LocalTranscriptionService::publish(Phase phase, std::string detail,
                                        std::optional<std::string> pendingText) {
    TranscriptionStateSnapshot state{
        .provider = providerID_,
        .model = whisper_.describe(whisper_.selectedModelEntry()),
        .phase = phase,
        .pendingText = std::move(pendingText),
        .detail = std::move(detail),
        .inputDevices = recorder_.inputDevices(),
        .selectedInputDeviceID = recorder_.selectedInputID(),
        .activeInputDeviceName =
            listensOnController_ ? DictationRecorder::controllerInputName : recorder_.inputName(),
        .providers = {whisper_.descriptor(), systemSpeech_.descriptor()},
        .modelDownload = downloader_.progress(),
    };
    for (const WhisperModel& model : WhisperModelCatalog::entries())
        state.modelCatalog.push_back(whisper_.describe(model));
    if (state == state_)
        return;
    state_ = state;
    onStateChange_.emit(state);
}

} // namespace velk
