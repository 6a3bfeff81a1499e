#include "VELK_Zarn_Host/clients/custom/external_host_client_adapter.hpp"

namespace velk {
namespace {

/// The two values that the adapter gave and gets back unchanged. A dictation may outlast its client, and must
/// not keep that client's broker alive.
class FrozenAdapterTarget final : public FrozenDictationTarget {
public:
    FrozenAdapterTarget(std::weak_ptr<ExternalAdapter> runtime, ClientValue target)
        : runtime_(std::move(runtime)), target_(std::move(target)) {}

    Task<> prepare(std::string transcript, UUID requestID) override {
        preparation_ = co_await runtime()->prepareTranscript(requestID, std::move(transcript), target_);
    }

    Task<> deliver(std::string transcript, UUID requestID) override {
        co_await runtime()->deliverTranscript(requestID, std::move(transcript), target_, preparation_);
    }

    bool isSubmittedBy(const std::optional<std::string>& targetID) const override {
        return !targetID || target_.string() == targetID;
    }

private:
    std::shared_ptr<ExternalAdapter> runtime() const {
        if (auto runtime = runtime_.lock())
            return runtime;
        throw AdapterProcessError(AdapterProcessFailure::notRunning);
    }

    std::weak_ptr<ExternalAdapter> runtime_;
    ClientValue target_;
    std::optional<ClientValue> preparation_;
};

} // namespace

ExternalHostClientAdapter::ExternalHostClientAdapter(std::shared_ptr<ExternalAdapter> runtime)
    : runtime_(std::move(runtime)) {
    runtime_->onState = [this](const ClientStateSnapshot&) { publishState(); };
    runtime_->onActionResult = [this](const ClientActionResult& result) { publishResult(result); };
}

ExternalHostClientAdapter::~ExternalHostClientAdapter() {
    runtime_->onState = nullptr;
    runtime_->onActionResult = nullptr;
}

Task<std::optional<ClientAsset>> ExternalHostClientAdapter::asset(ClientAssetRequest request) {
    const auto runtime = runtime_;
    co_return co_await runtime->asset(std::move(request));
}

Task<std::unique_ptr<FrozenDictationTarget>>
ExternalHostClientAdapter::freezeDictationTarget(UUID requestID) {
    const auto runtime = runtime_;
    co_return std::make_unique<FrozenAdapterTarget>(runtime,
                                                    co_await runtime->captureDictationTarget(requestID));
}

} // namespace velk
