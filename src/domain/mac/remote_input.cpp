#include "domain/mac/remote_input.hpp"

#include <cmath>

namespace velk {

bool RemoteInputGesture::isValid() const {
    constexpr double largestMagnitude = 100'000;
    const double limit = kind == RemoteInputGestureKind::heartbeat ? 0 : largestMagnitude;
    return std::abs(translationX) <= limit && std::abs(translationY) <= limit && velocity >= 0 &&
           velocity <= limit;
}

bool RemoteInputGesture::isTerminal() const {
    return phase == RemoteInputGesturePhase::ended || phase == RemoteInputGesturePhase::cancelled;
}

bool RemoteInputCommand::isValid() const {
    const auto* insert = std::get_if<remote_input_action::InsertText>(&action);
    return !insert || (!insert->text.empty() && insert->text.size() <= maximumInsertTextBytes);
}

} // namespace velk
