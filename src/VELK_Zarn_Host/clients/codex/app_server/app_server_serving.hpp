#pragma once

#include "VELK_Zarn_Host/clients/codex/app_server/app_server_error.hpp"
#include "base/json.hpp"
#include "base/task.hpp"

namespace velk {

namespace codex_app_server_event {
struct Notification {
    std::string method;
    Json params;
};
struct Request {
    Json id;
    std::string method;
    Json params;
};
struct Terminated {
    std::string message;
};
} // namespace codex_app_server_event

using CodexAppServerEvent = std::variant<codex_app_server_event::Notification,
                                         codex_app_server_event::Request, codex_app_server_event::Terminated>;

struct CodexRuntime {
    std::string path;
    std::string version;
};

struct CodexRequestOptions {
    /// Lets an empty object stand in for the result, which then need not be read.
    bool discardResult = false;
    Duration timeout = 20s;
};

/// The Codex runtime in its App Server mode. Throws `CodexAppServerError` and `AutomationError`.
class CodexAppServerServing : Pinned {
public:
    virtual ~CodexAppServerServing() = default;

    /// Launches nothing while the runtime is running. After a failed launch nothing is left running.
    virtual Task<CodexRuntime> start() = 0;
    /// Fails every pending request, and raises no event.
    virtual void stop() = 0;
    /// Requests may overlap.
    virtual Task<Json> request(std::string method, Json params, CodexRequestOptions options = {}) = 0;
    virtual const Signal<CodexAppServerEvent>& onEvent() const = 0;
};

} // namespace velk
