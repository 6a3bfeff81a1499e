#include "VELK_Zarn_Host/clients/cursor/dictation_target.hpp"

#include "domain/dictation/dictation_action.hpp"

namespace velk {
namespace {

using Failure = DictationActionFailure;

/// For the exception that is being handled.
[[noreturn]] void rethrowAsDictationFailure() {
    static const std::map<ClientActionFailure, Failure> counterparts{
        {ClientActionFailure::unavailable, Failure::unavailable},
        {ClientActionFailure::permissionDenied, Failure::accessibilityDenied},
        {ClientActionFailure::targetNotFound, Failure::composerUnavailable},
        {ClientActionFailure::verificationFailed, Failure::composerUnavailable},
    };
    try {
        throw;
    } catch (const CursorIntegrationError& error) {
        const Failure* counterpart = lookUp(counterparts, error.code());
        throw DictationActionError(counterpart ? *counterpart : Failure::internalFailure, error.what());
    }
}

class CursorComposer final : public FrozenDictationTarget {
public:
    CursorComposer(CursorDictationControlling& cursor, const CursorTaskCatalog& catalog, std::string targetID)
        : cursor_(cursor), catalog_(catalog), targetID_(std::move(targetID)) {}

    Task<> prepare(std::string transcript, UUID) override {
        try {
            preparation_ = co_await cursor_.prepareTranscript(std::move(transcript), targetID_);
        } catch (const CursorIntegrationError&) {
            rethrowAsDictationFailure();
        }
    }
    Task<> deliver(std::string, UUID) override {
        try {
            co_await cursor_.deliverTranscript(targetID_, preparation_);
        } catch (const CursorIntegrationError&) {
            rethrowAsDictationFailure();
        }
    }

    bool isSubmittedBy(const std::optional<std::string>& targetID) const override {
        return (targetID ? targetID : catalog_.state().selectedResourceID) == targetID_;
    }

private:
    CursorDictationControlling& cursor_;
    const CursorTaskCatalog& catalog_;
    std::string targetID_;
    std::optional<CursorTranscriptPreparation> preparation_;
};

} // namespace

std::unique_ptr<FrozenDictationTarget> freezeCursorComposer(CursorDictationControlling& cursor,
                                                            const CursorTaskCatalog& catalog) {
    try {
        return std::make_unique<CursorComposer>(cursor, catalog, cursor.captureDictationTarget());
    } catch (const CursorIntegrationError&) {
        rethrowAsDictationFailure();
    }
}

} // namespace velk
