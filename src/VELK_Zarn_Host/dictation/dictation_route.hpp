#pragma once

#include "VELK_Zarn_Host/core/routing/host_features.hpp"
#include "VELK_Zarn_Host/core/routing/result_cache.hpp"
#include "VELK_Zarn_Host/core/routing/routing_context.hpp"
#include "VELK_Zarn_Host/dictation/dictation_service.hpp"

namespace velk {

/// Serves the controllers' dictation requests. One controller dictates at a time, and all see the state.
class DictationRoute final : public DictationRouting, Pinned {
public:
    /// Well above what a controller has under way at once: a start, a stop, a send and a few settings.
    static constexpr std::size_t maximumOpenRequestsPerController = 16;

    DictationRoute(RoutingContext context, DictationService& dictation, TranscriptionEngine& transcription);

    void handle(const HostRequest& request, DictationAction action) override;
    const TranscriptionStateSnapshot& state() const override { return transcription_.state(); }
    void releaseFrozenTarget(const std::string& submitterID, const ClientID& client,
                             const std::optional<std::string>& targetID) override;
    void leaseHolderLeft() override;
    void lastControllerLeft() override;

private:
    /// What an action means for the lease.
    enum class Step { start, finish, send, cancel, setting };

    struct OpenRequest {
        HostRequest request;
        Step step;
        /// A failed start gives back only a lease that it took itself, or that an ended dictation left to it.
        bool tookLease = false;
        /// `leaseRenewals_` when it was handed over: a later start renewed the lease, and it is not this
        /// request's to end.
        std::uint64_t leaseRenewal = 0;
        /// `leaseRenewal` of an earlier result of the same controller that ended the lease but left it to
        /// this start: a failure of this start ends it as that result would have.
        std::optional<std::uint64_t> deferredEnd;
        std::optional<ClientID> startedClient;
    };

    static Step stepOf(const DictationAction& action);
    void runWhenReady(const HostRequest& request, DictationAction action, std::string kind);
    void runDictationAction(const HostRequest& request, DictationAction action);
    /// Of the one step when given.
    std::size_t openRequestsOf(const std::string& ownerID, std::optional<Step> step = std::nullopt) const;
    void handleDictationResult(const DictationActionResult& result);
    bool endsLease(const OpenRequest& open, const DictationActionResult& result) const;
    void endLease(const std::string& ownerID, std::uint64_t renewal);
    void refuse(const HostRequest& request, DictationActionFailure failure, std::string detail,
                std::string_view code);
    void reply(const HostRequest& request, const DictationActionResult& result,
               std::optional<std::string_view> failureCode);
    /// Of the route's own accord: nobody waits, but the result is traced and kept all the same.
    void cancel();

    RoutingContext context_;
    DictationService& dictation_;
    TranscriptionEngine& transcription_;
    HostResultCache<DictationActionResult> results_;
    std::map<UUID, OpenRequest> openRequests_;
    std::set<UUID> ownCancellations_;
    std::optional<ClientID> leaseClient_;
    std::uint64_t leaseRenewals_ = 0;
    std::uint64_t lastSucceededRenewal_ = 0;
    Subscription serviceResults_;
    Subscription stateChanges_;
    Lifetime lifetime_;
};

} // namespace velk
