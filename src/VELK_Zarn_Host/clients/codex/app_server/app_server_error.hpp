#pragma once

#include "base/error.hpp"

#include <string_view>

namespace velk {

enum class CodexAppServerFailure {
    processFailed,
    rpc,
    executableMissing,
    invalidResponse,
    terminated,
    timeout,
    responseTooLarge
};

std::string_view errorDescription(CodexAppServerFailure failure);
using CodexAppServerError = CodedError<CodexAppServerFailure>;

} // namespace velk
