#pragma once

#include "VELK_Zarn_Host/core/dictation_target.hpp"
#include "VELK_Zarn_Host/core/host_client_adapter.hpp"
#include "adapter_runtime/external_adapter.hpp"

namespace velk {

/// Presents a custom client to the server like a built-in one.
class ExternalHostClientAdapter final : public HostClientAdapter, public DictationTarget {
public:
    explicit ExternalHostClientAdapter(std::shared_ptr<ExternalAdapter> runtime);
    ~ExternalHostClientAdapter() override;

    ExternalAdapter& runtime() const { return *runtime_; }

    const ClientManifest& manifest() const override { return runtime_->manifest(); }
    ClientStateSnapshot state() const override { return runtime_->state(); }
    std::uint64_t mappingRevision() const override { return runtime_->state().mappingRevision; }

    void start() override { runtime_->start(); }
    void stop() override { runtime_->stop(); }
    void refresh() override { runtime_->refresh(); }

    void execute(const ClientAction& action, UUID requestID) override {
        runtime_->execute(action, requestID);
    }
    void realtime(const ClientRealtimeAction& action) override { runtime_->realtime(action); }
    Task<std::optional<ClientAsset>> asset(ClientAssetRequest request) override;

    DictationTarget* dictationTarget() override { return this; }
    Task<std::unique_ptr<FrozenDictationTarget>> freezeDictationTarget(UUID requestID) override;

private:
    std::shared_ptr<ExternalAdapter> runtime_;
};

} // namespace velk
