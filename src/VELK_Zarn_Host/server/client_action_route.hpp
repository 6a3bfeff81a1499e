#pragma once

#include "VELK_Zarn_Host/core/routing/host_features.hpp"
#include "VELK_Zarn_Host/core/routing/result_cache.hpp"
#include "VELK_Zarn_Host/core/routing/routing_context.hpp"

namespace velk {

/// Whether the action has to wait for an awake and unlocked desktop.
bool requiresInteractiveMac(const ClientAction& action);

/// Carries each client action to its one result: admission, the wait for the desktop, the adapter, the reply.
class ClientActionRoute : Pinned {
public:
    ClientActionRoute(RoutingContext context, const HostFeatures& features);

    /// Null unless the request has been answered before.
    const ClientActionResult* cachedResult(const std::string& controllerID, const UUID& requestID) const {
        return results_.value({controllerID, requestID});
    }
    void handle(const HostRequest& request, ClientAction action);
    /// Answers at once, and remembers nothing: a retry may find room.
    void refuseOverBudget(const HostRequest& request, const ClientAction& action);

private:
    struct Job {
        HostRequest request;
        ClientAction action;
    };
    /// What delivering an adapter's result takes of an action handed to it: not its value, and not its
    /// session, which may close while the adapter works.
    struct Running {
        std::string controllerID;
        std::weak_ptr<HostSession> session;
        std::shared_ptr<const RequestTrace> trace;
        WorkBudget::Claim work;
        ClientID clientID;
        std::string behaviorID;
        std::optional<std::string> targetID;
    };

    struct Refusal {
        ClientActionFailure failure;
        std::string detail;
        /// For the diagnostics, where it is not the name of `failure`.
        std::optional<std::string_view> code;
    };

    static Refusal readinessRefusal(MacInteractionFailure failure);
    std::optional<Refusal> admit(const ClientAction& action) const;
    void dispatch(const Job& job);
    void clickPointer(const Job& job);
    void refuse(const Job& job, const Refusal& refusal);
    void deliver(const ClientActionResult& result);
    void abandonActionsOf(const ClientID& client);
    void answer(const HostRequest& request, const ClientActionResult& result,
                std::optional<std::string_view> failureCode = std::nullopt);
    /// To the session, if it is still open; the result is kept for the controller's retry either way.
    void answer(const std::string& controllerID, const HostSessionPointer& session,
                const std::shared_ptr<const RequestTrace>& trace, const ClientActionResult& result,
                std::optional<std::string_view> failureCode = std::nullopt);

    RoutingContext context_;
    const HostFeatures& features_;
    HostResultCache<ClientActionResult> results_;
    /// Those that an adapter is working on.
    std::map<UUID, Running> running_;
    Subscription adapterResults_;
    Subscription adapterRemovals_;
};

} // namespace velk
