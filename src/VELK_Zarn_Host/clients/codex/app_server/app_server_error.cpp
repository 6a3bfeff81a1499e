#include "VELK_Zarn_Host/clients/codex/app_server/app_server_error.hpp"

namespace velk {

std::string_view errorDescription(CodexAppServerFailure failure) {
    using enum CodexAppServerFailure;
    switch (failure) {
    case processFailed:
        return "Codex App Server failed";
    case rpc:
        return "Codex App Server request failed";
    case executableMissing:
        return "ChatGPT's bundled Codex runtime was not found";
    case invalidResponse:
        return "Codex App Server returned an invalid response";
    case terminated:
        return "Codex App Server stopped";
    case timeout:
        return "Codex App Server request timed out";
    case responseTooLarge:
        return "Codex App Server's response was too large to read";
    }
    return {};
}

} // namespace velk
