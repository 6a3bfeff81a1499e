#pragma once

#include "base/signal.hpp"

#include <optional>
#include <string>

namespace velk {

/// An update framework, which has its own schedule and its own dialogs. Main thread.
class SoftwareUpdater : Pinned {
public:
    virtual ~SoftwareUpdater() = default;

    virtual bool checksAutomatically() const = 0;
    virtual void setChecksAutomatically(bool isEnabled) = 0;
    virtual void checkForUpdates() = 0;
    /// With the version that was found, if any. A check that fails reports nothing.
    virtual const Signal<std::optional<std::string>>& onChecked() const = 0;
};

} // namespace velk
