#pragma once

#include "support/desktop/fake_desktop.hpp"

namespace velk::test {

/// Claude Desktop in memory: a window with a sidebar and a composer, which answers shortcuts and links.
class FakeClaude {
public:
    explicit FakeClaude(FakeDesktop& desktop);

    /// Adds a row to the sidebar, at the bottom unless a position is given.
    MemoryElement& addTask(const std::string& sessionID, const std::string& title,
                           std::optional<std::size_t> position = std::nullopt);
    void show(const std::string& path);
    bool isMenuOpen() const { return menu_ != nullptr; }
    /// As Claude does when the user clicks elsewhere.
    void closeMenu();
    /// Shows the items of the open menu, with `fillsMenusLate`.
    void fillMenu();

    ProcessID process;
    MemoryElement& application;
    MemoryElement& window;
    MemoryElement& sidebarButton;
    MemoryElement& sidebar;
    MemoryElement& page;
    MemoryElement& composer;
    MemoryElement& permission;
    MemoryElement& model;
    MemoryElement& effort;
    MemoryElement& send;

    bool appliesChoices = true;
    /// Leaves its menus open when an option is pressed.
    bool ignoresChoices = false;
    bool hasEffortSlider = false;
    /// Opens menus without their items, until `fillMenu`.
    bool fillsMenusLate = false;
    bool hasUsageCredits = true;
    bool offersVoice = true;
    bool offersFast = true;
    /// Escape declines it when nothing else is open.
    bool isAwaitingApproval = false;
    int effortLevel = 2;
    bool isTalking = false;

private:
    void handleKey(const InjectedKeyStroke& stroke);
    void openModelMenu();
    void openEffortMenu();
    void openMenu(MemoryElement& popup, const std::vector<std::string>& titles, const std::string& prefix,
                  const std::string& suffix);
    void showNewChat();

    std::vector<std::string> tasks_;
    std::vector<MemoryElement*> rows_;
    std::string path_;
    MemoryElement* menu_ = nullptr;
    std::function<void()> fill_;
    std::function<void()> firstChoice_;
    MemoryElement* stopButton_ = nullptr;
    bool isSidebarOpen_ = true;
};

} // namespace velk::test
