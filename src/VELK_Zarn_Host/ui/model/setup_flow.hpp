#pragma once

#include "VELK_Zarn_Host/ui/model/settings_context.hpp"

namespace velk {

struct HostSetupScreen {
    std::string stepLabel;
    std::string symbol;
    std::string title;
    std::string message;
    std::vector<form::Row> content;
    std::optional<form::Button> primary;
    std::optional<form::Button> secondary;
};

/// The first run: opening at login, Accessibility, pairing and the speech model. Every step can be left.
class HostSetupFlow : Pinned {
public:
    /// Starts the model's download, so that it runs while the user takes the other steps.
    HostSetupFlow(const SettingsContext& context, form::Action onFinish);

    HostSetupScreen screen();

private:
    enum class Step { welcome, accessibility, pair, dictation };

    HostSetupScreen welcomeScreen();
    HostSetupScreen accessibilityScreen();
    HostSetupScreen pairScreen() const;
    HostSetupScreen dictationScreen() const;
    void followServices();
    std::ptrdiff_t connectedCount() const;

    const SettingsContext& context_;
    form::Action onFinish_;
    Observable<Step> step_{context_.changes};
    std::ptrdiff_t connectedCount_ = connectedCount();
    Subscription changes_;
};

} // namespace velk
