#include "VELK_Zarn_Host/dictation/dictation_service.hpp"

namespace velk {
namespace {

using namespace dictation_action;
using Failure = DictationActionFailure;
using Phase = TranscriptionPhase;

std::string_view sentenceFor(Failure failure) {
    static constexpr std::array sentences{
        "Dictation is unavailable",
        "Allow VELK Zarn Host to use the microphone",
        "There is no transcript ready to send",
        "The composer could not be reached",
        "Return to where dictation started and try again",
        "This client does not take dictation",
        "Allow VELK Zarn Host in Accessibility settings",
        "Sign in to continue",
        "Select a text field to dictate into",
        "Dictation is not available in password fields",
        "The text could not be confirmed in the field",
        "Sending could not be confirmed",
        "Another controller is using dictation",
        "Dictation failed",
    };
    static_assert(sentences.size() == allCases<Failure>().size());
    return sentences.at(static_cast<std::size_t>(failure));
}

Failure failureFor(LocalTranscriptionFailure failure) {
    using enum LocalTranscriptionFailure;
    if (failure == permissionDenied)
        return Failure::microphoneDenied;
    // Not for `notRecording`: a controller may be recording, and this code would free its lease.
    if (failure == recordingTooShort || failure == emptyTranscript)
        return Failure::noPendingTranscript;
    if (failure == audioConversionFailed || failure == processFailed || failure == invalidUpload)
        return Failure::internalFailure;
    return Failure::unavailable;
}

/// The code and the sentence for the exception that is being handled.
std::pair<Failure, std::string> explainCurrentError() {
    try {
        throw;
    } catch (const DictationActionError& error) {
        const bool isBare = error.what() == errorDescription(error.code());
        return {error.code(), isBare ? std::string(sentenceFor(error.code())) : error.what()};
    } catch (const LocalTranscriptionError& error) {
        return {failureFor(error.code()), error.what()};
    } catch (const CancellationError&) {
        return {Failure::unavailable, "Dictation cancelled"};
    } catch (const std::exception& error) {
        return {Failure::internalFailure, error.what()};
    }
}

bool isUnderWay(Phase phase) {
    return phase == Phase::recording || phase == Phase::processing;
}

} // namespace

DictationService::DictationService(HostContext context, TranscriptionEngine& transcription,
                                   CodexDictationControlling& codex, TargetLookup targets)
    : observability_(context.observability),
      transcription_(transcription),
      codex_(codex),
      targets_(std::move(targets)),
      actions_(context.loop, {.count = 256, .bytes = 0}) {
    engineChanges_ = transcription.onStateChange().subscribe(
        [this](const TranscriptionStateSnapshot& state) { follow(state.phase); });
}

// Codex's own actions, a navigation or a change of engine can end a dictation too, or begin another. Whatever
// is said after that must not reach the old target.
void DictationService::follow(Phase phase) {
    const bool hasBegun = std::exchange(enginePhase_, phase) != Phase::recording && phase == Phase::recording;
    const bool hasEnded = !isUnderWay(phase) && phase != Phase::ready && phase != Phase::failed;
    if (hasBegun || hasEnded)
        dictation_.reset();
}

void DictationService::perform(DictationAction action, UUID requestID) {
    // Waiting its turn, a cancellation would come only after the text had been pasted.
    if (std::holds_alternative<Cancel>(action) && transcription_.state().phase == Phase::processing)
        transcription_.reset(true);
    actions_.enqueue(run(std::move(action), requestID));
}

Task<> DictationService::run(DictationAction action, UUID requestID) {
    DictationActionResult result{.requestID = requestID};
    try {
        result.detail = co_await execute(std::move(action), requestID);
        result.success = true;
    } catch (const std::exception&) {
        std::tie(result.failure, result.detail) = explainCurrentError();
        record(ObservabilityEventName::dictationFailed, result.failure);
    }
    result.pendingTranscriptAvailable = transcription_.hasPendingTranscript();
    onResult_.emit(result);
}

Task<std::string> DictationService::execute(DictationAction action, UUID requestID) {
    const auto done = [](std::string text) -> Task<std::string> { co_return text; };
    co_return co_await match(
        std::move(action),
        [&](Start&& request) { return start(request.for_, Source::microphone, requestID); },
        [&](StartFromController&& request) { return start(request.for_, Source::controller, requestID); },
        [&](Stop&&) { return finish(std::nullopt, requestID); },
        [&](FinishFromController&& upload) { return finish(std::move(upload), requestID); },
        [&](SendPending&&) { return sendPending(requestID); }, [&](Cancel&&) { return cancel(requestID); },
        [&](SelectInput&& choice) {
            return done("Microphone: " + transcription_.selectInput(choice.deviceID));
        },
        [&](SelectEngine&& choice) {
            return done("Engine: " + transcription_.selectProvider(choice.providerID));
        },
        [&](SelectModel&& choice) { return done("Model: " + transcription_.selectModel(choice.modelID)); },
        [&](DownloadModel&& choice) {
            return done("Downloading " + transcription_.downloadModel(choice.modelID));
        },
        [&](RemoveModel&& choice) { return done("Removed " + transcription_.removeModel(choice.modelID)); });
}

Task<std::string> DictationService::start(ClientID client, Source source, UUID requestID) {
    if (isUnderWay(transcription_.state().phase))
        throw LocalTranscriptionError(LocalTranscriptionFailure::alreadyRecording);

    std::string detail;
    std::shared_ptr<FrozenDictationTarget> frozen;
    if (client == ClientID::codex) {
        detail = co_await (source == Source::microphone ? codex_.startDictation(requestID)
                                                        : codex_.startIPhoneDictation(requestID));
    } else {
        DictationTarget* target = targets_(client);
        if (!target)
            throw DictationActionError(Failure::clientUnsupported);
        frozen = co_await target->freezeDictationTarget(requestID);
        // Codex holds on to what it has sent until the turn starts, and would then reset this recording.
        if (dictation_ && !dictation_->target)
            co_await codex_.cancelDictation(requestID);
        if (source == Source::microphone)
            co_await transcription_.startRecording();
        else
            transcription_.beginControllerDictation();
        detail = transcription_.state().detail;
    }
    dictation_ = std::make_shared<Dictation>(Dictation{std::move(client), std::move(frozen)});
    record(ObservabilityEventName::dictationStarted);
    co_return detail;
}

Task<std::string> DictationService::finish(std::optional<FinishFromController> upload, UUID requestID) {
    const auto dictation = requireDictation();
    // An upload that is sent again would be pasted again.
    if (transcription_.hasPendingTranscript())
        throw DictationActionError(Failure::unavailable, "A transcript is already waiting to be sent");
    if (!dictation->target) {
        co_return co_await (upload ? codex_.finishIPhoneDictation(std::move(upload->audioData),
                                                                  upload->fileExtension, requestID)
                                   : codex_.stopDictation(requestID));
    }

    co_await (
        upload ? transcription_.transcribeControllerAudio(std::move(upload->audioData), upload->fileExtension)
               : transcription_.stopRecording());
    if (dictation->client == ClientID::mac)
        co_return co_await sendPending(requestID);
    co_await prepare(*dictation, requestID);
    co_return "Transcript ready";
}

Task<std::string> DictationService::sendPending(UUID requestID) {
    const auto dictation = requireDictation();
    std::string detail = dictation->client == ClientID::mac ? "Transcript inserted" : "Transcript sent";
    if (dictation->target) {
        if (transcription_.state().phase == Phase::recording)
            co_await transcription_.stopRecording();
        co_await prepare(*dictation, requestID);
        co_await dictation->target->deliver(transcription_.state().pendingText.value_or(""), requestID);
        if (dictation == dictation_)
            end(false);
    } else {
        detail = co_await codex_.sendPendingDictation(requestID);
    }
    record(ObservabilityEventName::dictationCompleted);
    co_return detail;
}

Task<> DictationService::prepare(Dictation& dictation, UUID requestID) {
    if (&dictation != dictation_.get() || !transcription_.hasPendingTranscript())
        throw DictationActionError(Failure::noPendingTranscript);
    if (!dictation.isPrepared)
        co_await dictation.target->prepare(*transcription_.state().pendingText, requestID);
    dictation.isPrepared = true;
}

Task<std::string> DictationService::cancel(UUID requestID) {
    if (dictation_ && !dictation_->target)
        co_await codex_.cancelDictation(requestID);
    end(true);
    co_return "Dictation cancelled";
}

bool DictationService::releaseFrozenTarget(const ClientID& client,
                                           const std::optional<std::string>& targetID) {
    if (!dictation_ || dictation_->client != client)
        return false;
    const bool isSubmitted = dictation_->target
                                 ? dictation_->isPrepared && dictation_->target->isSubmittedBy(targetID)
                                 : codex_.dictationTargetMatchesCurrent(targetID);
    if (isSubmitted)
        end(false);
    return isSubmitted;
}

std::shared_ptr<DictationService::Dictation> DictationService::requireDictation() const {
    if (!dictation_)
        throw DictationActionError(Failure::noPendingTranscript);
    return dictation_;
}

void DictationService::end(bool isCancellation) {
    dictation_.reset();
    transcription_.reset(isCancellation);
}

void DictationService::record(ObservabilityEventName name, const std::optional<Failure>& failure) {
    using enum ObservabilityOutcome;
    observability_.record({.name = name,
                           .domain = ObservabilityDomain::dictation,
                           .severity = failure ? ObservabilitySeverity::error : ObservabilitySeverity::info,
                           .trace = currentTrace(),
                           .stage = ObservabilityStage::client,
                           .outcome = failure                                            ? failed
                                      : name == ObservabilityEventName::dictationStarted ? started
                                                                                         : succeeded,
                           .failureCode = failure ? std::optional(rawValue(*failure)) : std::nullopt});
}

} // namespace velk
