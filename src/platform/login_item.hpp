#pragma once

#include "base/utility.hpp"

namespace velk {

/// The system's record of whether this program opens at login. Main thread.
class LoginItem : Pinned {
public:
    enum class Status { notRegistered, requiresApproval, enabled };

    virtual ~LoginItem() = default;

    virtual Status status() const = 0;
    /// Throws `Error`.
    virtual void setRegistered(bool isRegistered) = 0;
    /// Shows where the user gives the approval, on a system that asks for one.
    virtual void openSettings() {}
};

} // namespace velk
