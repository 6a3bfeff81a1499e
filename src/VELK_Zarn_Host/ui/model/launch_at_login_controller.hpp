#pragma once

#include "base/error.hpp"
#include "base/observable.hpp"
#include "platform/login_item.hpp"

namespace velk {

/// Mirrors the system's login item, and stores nothing itself.
class LaunchAtLoginController : Pinned {
public:
    LaunchAtLoginController(EventLoop& loop, LoginItem& item)
        : item_(item), changes_(loop), status_(changes_, item.status()) {}

    bool isEnabled() const { return *status_ == LoginItem::Status::enabled; }
    bool requiresApproval() const { return *status_ == LoginItem::Status::requiresApproval; }
    /// Of the last attempt to change it.
    const std::optional<std::string>& errorMessage() const { return *errorMessage_; }
    const ChangeNotifier& changes() const { return changes_; }

    void refresh() { status_ = item_.status(); }
    void openSettings() { item_.openSettings(); }

    void setEnabled(bool isEnabled) {
        errorMessage_ = std::nullopt;
        try {
            item_.setRegistered(isEnabled);
        } catch (const Error& error) {
            errorMessage_ = error.what();
        }
        refresh();
    }

private:
    LoginItem& item_;
    ChangeNotifier changes_;
    Observable<LoginItem::Status> status_;
    Observable<std::optional<std::string>> errorMessage_{changes_};
};

} // namespace velk
