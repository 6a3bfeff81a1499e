#pragma once

#include "base/error.hpp"

namespace velk {

/// Whether `error` is the `CodedError` with this code.
template <typename Code>
bool hasCode(const Error& error, Code code) {
    const auto* coded = dynamic_cast<const CodedError<Code>*>(&error);
    return coded && coded->code() == code;
}

} // namespace velk
