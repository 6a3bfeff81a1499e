#pragma once

#include "domain/client/action.hpp"
#include "domain/mac/mac_result.hpp"

namespace velk {

/// How a failure of the desktop's own controls reaches a controller.
constexpr ClientActionFailure clientActionFailure(ControllerActionFailure failure) {
    using From = ControllerActionFailure;
    using To = ClientActionFailure;
    constexpr std::pair<From, To> counterparts[] = {
        {From::applicationMissing, To::targetNotFound},
        {From::permissionDenied, To::permissionDenied},
        {From::authenticationRequired, To::authenticationRequired},
        {From::unauthorized, To::authenticationRequired},
        {From::timeout, To::timeout},
        {From::incompatibleVersion, To::incompatibleVersion},
        {From::controllerBusy, To::controllerBusy},
    };
    for (const auto& [from, to] : counterparts) {
        if (from == failure)
            return to;
    }
    return To::internalFailure;
}

} // namespace velk
