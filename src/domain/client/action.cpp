#include "domain/client/action.hpp"

#include "base/text.hpp"

#include <cmath>

namespace velk {
namespace {

constexpr std::size_t maximumBehaviorIDCharacters = 128;
constexpr std::size_t maximumTargetIDCharacters = 4096;

bool fits(std::string_view identifier, std::size_t characters) {
    return identifier.size() <= characters ||
           text::firstCharacters(identifier, characters).size() == identifier.size();
}

bool isDeflection(std::optional<double> value) {
    return value && std::abs(*value) <= 1;
}

} // namespace

bool ClientInteraction::isValid() const {
    switch (type) {
    case ClientInteractionType::dial:
        return delta && !x && !y && !optionID;
    case ClientInteractionType::select:
        return !delta && !x && !y && optionID && !optionID->empty();
    case ClientInteractionType::joystickMove:
        return !delta && isDeflection(x) && isDeflection(y) && !optionID;
    default:
        return !delta && !x && !y && !optionID;
    }
}

bool ClientAction::isValid() const {
    return !behaviorID.empty() && fits(behaviorID, maximumBehaviorIDCharacters) && interaction.isValid() &&
           (!targetID || fits(*targetID, maximumTargetIDCharacters));
}

} // namespace velk
