#pragma once

#include "platform/app_info.hpp"
#include "platform/login_item.hpp"
#include "platform/paths.hpp"

namespace velk {

/// A desktop entry in the user's XDG autostart folder.
class AutostartEntry final : public LoginItem {
public:
    AutostartEntry(const AppInfo& info, const Paths& paths, const Path& program);

    Status status() const override;
    void setRegistered(bool isRegistered) override;

private:
    Path file_;
    std::string contents_;
};

} // namespace velk
