#pragma once

#include "VELK_Zarn_Host/ui/model/settings_context.hpp"

namespace velk {

struct SidebarEntry {
    std::string title;
    std::string symbol;
    /// Absent for the header of a group.
    std::optional<HostSection> section;

    friend bool operator==(const SidebarEntry&, const SidebarEntry&) = default;
};

/// The settings window without its widgets: the sidebar, the history and the page that is shown.
class SettingsModel : Pinned {
public:
    SettingsModel(const SettingsServices& services, Dialogs& dialogs);

    const SettingsContext& context() const { return context_; }
    Navigation& navigation() { return navigation_; }
    std::vector<SidebarEntry> sidebar() const;
    /// Of the current section. A page's own state lasts until the section is left.
    Form page();
    /// Ends the page's work. The next `page` opens it anew.
    void closePage();
    /// As in a window that opens for the first time: on the overview, with nothing behind it.
    void restart();
    /// Covers all the services too.
    const ChangeNotifier& changes() const { return changes_; }

    bool hasCompletedSetup() const;
    void completeSetup();

    /// The window has become the active one.
    void noteActivation() { activations_.emit(); }

private:
    using Page = std::function<Form()>;

    Page open(const HostSection& section);
    void makeLaunchAtLogin();

    ChangeNotifier changes_;
    Signal<> activations_;
    Navigation navigation_{changes_};
    TaskScope tasks_;
    std::unique_ptr<LaunchAtLoginController> launchAtLogin_;
    Subscription launchAtLoginChanges_;
    SettingsContext context_;
    std::optional<HostSection> openSection_;
    Page page_;
    std::vector<Subscription> services_;
};

} // namespace velk
