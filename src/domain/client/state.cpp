#include "domain/client/state.hpp"

#include "domain/case_value.hpp"

namespace velk {

ClientServiceAvailability ClientStateSnapshot::serviceAvailability() const {
    using enum ClientServiceAvailability;
    return caseValue(servicePhase, std::array{unavailable, starting, ready, permissionRequired,
                                              authenticationRequired, incompatible, failed});
}

Json JsonCoder<ClosedRange>::encode(const ClosedRange& value, const JsonOptions& options) {
    return Json::Array{toJson(value.lowerBound, options), toJson(value.upperBound, options)};
}

ClosedRange JsonCoder<ClosedRange>::decode(const Json& json, const JsonOptions& options) {
    const Json::Array& bounds = coding::expectArray(json);
    if (bounds.size() < 2)
        coding::throwCorrupted("A range needs two bounds");
    const ClosedRange range{coding::decodeAt<double>("0", bounds[0], options),
                            coding::decodeAt<double>("1", bounds[1], options)};
    if (range.lowerBound > range.upperBound)
        coding::throwCorrupted("The lower bound is greater than the upper bound");
    return range;
}

} // namespace velk
