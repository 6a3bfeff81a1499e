#include "VELK_Zarn_Host/clients/claude/fake_claude.hpp"

#include <fmt/core.h>

namespace velk::test {

FakeClaude::FakeClaude(FakeDesktop& desktop)
    : process(desktop.workspace.startInFront("com.anthropic.claudefordesktop")),
      application(desktop.accessibility.application(process)),
      window(application.addWindow({0, 0, 1000, 800})),
      sidebarButton(window.add("AXButton", "Collapse sidebar")),
      sidebar(window.add("AXGroup", "Sidebar")),
      page(window.add("AXWebArea")),
      composer(page.addTextArea().focus()),
      permission(page.add("AXPopUpButton", "Accept edits")),
      model(page.add("AXPopUpButton", "Opus 4.5 · High")),
      effort(page.add("AXPopUpButton", "Effort: High")),
      send(page.add("AXButton", "Send")) {
    show("/epitaxy");
    sidebarButton.on("AXPress", [this] {
        isSidebarOpen_ = !isSidebarOpen_;
        sidebarButton.set("AXTitle", isSidebarOpen_ ? "Collapse sidebar" : "Open sidebar");
    });
    desktop.input.onKey = [this](const FakeInput::Key& key) { handleKey(key.stroke); };
    desktop.workspace.onURL = [this](const std::string& url) {
        show(url == "claude://code/new" ? "/epitaxy"
                                        : url.substr(std::string_view("claude://claude.ai").size()));
        if (path_ == "/new" && offersVoice)
            showNewChat();
    };
}

MemoryElement& FakeClaude::addTask(const std::string& sessionID, const std::string& title,
                                   std::optional<std::size_t> position) {
    const auto at = static_cast<std::ptrdiff_t>(position.value_or(tasks_.size()));
    tasks_.insert(tasks_.begin() + at, "/epitaxy/" + sessionID);
    MemoryElement& row = sidebar.add("AXButton", title);
    rows_.insert(rows_.begin() + at, &row);
    for (std::size_t index = at; index < rows_.size(); ++index)
        rows_[index]->setFrame({0, 30.0 * static_cast<double>(index + 1), 200, 30});
    return row;
}

void FakeClaude::show(const std::string& path) {
    path_ = path;
    page.set("AXURL", AccessibilityURL{"https://claude.ai" + path + "?from=/epitaxy/x"});
}

void FakeClaude::handleKey(const InjectedKeyStroke& stroke) {
    const std::vector<KeyCode> digits{18, 19, 20, 21, 23, 22};
    const auto digit = static_cast<std::size_t>(std::ranges::find(digits, stroke.keyCode) - digits.begin());
    const auto current = static_cast<std::size_t>(std::ranges::find(tasks_, path_) - tasks_.begin());

    if (stroke.keyCode == key_code::return_ && !stroke.command && !stroke.shift) {
        // An open menu takes Return for choosing its first item.
        if (menu_ && firstChoice_)
            firstChoice_();
    } else if (stroke.keyCode == key_code::escape) {
        if (!menu_ && !isTalking)
            isAwaitingApproval = false;
        closeMenu();
        if (std::exchange(isTalking, false))
            stopButton_->remove();
    } else if (stroke.command && stroke.shift) {
        if (stroke.keyCode == 34)
            openModelMenu();
        else if (stroke.keyCode == 14)
            openEffortMenu();
        else if (stroke.keyCode == 46)
            openMenu(permission, {"Mode", "Manual", "Accept edits", "Plan"}, "", "");
    } else if (stroke.command && digit < digits.size()) {
        show(tasks_.at(digit));
    } else if (stroke.control && stroke.keyCode == key_code::tab) {
        if (const std::size_t next = stroke.shift ? current - 1 : current + 1; next < tasks_.size())
            show(tasks_[next]);
    }
}

void FakeClaude::openModelMenu() {
    openMenu(model, {"Opus 4.5", "Sonnet 4.5", "Haiku 4.5", "More models"}, "", " · High");
    menu_->add("AXMenuItem", "Opus 5").add("AXStaticText", "Enable in Claude Code settings");
    if (!offersFast)
        return;
    MemoryElement& fast = menu_->add("AXMenuItem", "Enable fast mode").on("AXPick", [this] {
        model.set("AXTitle", "Opus 4.5 Fast");
        closeMenu();
    });
    if (!hasUsageCredits) {
        fast.set("AXEnabled", false);
        menu_->add("AXStaticText", "Requires usage credits");
    }
}

void FakeClaude::openEffortMenu() {
    if (!hasEffortSlider)
        return openMenu(effort, {"Low", "Medium", "High"}, "Effort: ", "");

    openMenu(effort, {}, "", "");
    MemoryElement& slider = menu_->add("AXSlider", "Effort");
    const auto step = [this, &slider](int delta) {
        effortLevel += delta;
        slider.set("AXValueDescription", fmt::format("Level {}", effortLevel));
    };
    step(0);
    slider.on("AXIncrement", [step] { step(1); }).on("AXDecrement", [step] { step(-1); });
}

void FakeClaude::openMenu(MemoryElement& popup, const std::vector<std::string>& titles,
                          const std::string& prefix, const std::string& suffix) {
    menu_ = &page.add("AXMenu").focus();
    firstChoice_ = {};
    fill_ = [=, this, &popup] {
        for (const std::string& title : titles) {
            // A model's row also shows the key that chooses it.
            const bool hasKey = &popup == &model && title.ends_with(".5");
            const auto choose = [=, this, &popup] {
                if (ignoresChoices)
                    return;
                if (appliesChoices)
                    popup.set("AXTitle", prefix + title + suffix);
                closeMenu();
            };
            menu_->add("AXMenuItem", title + (hasKey ? " 1" : "")).on("AXPress", choose);
            if (!firstChoice_)
                firstChoice_ = choose;
        }
    };
    if (!fillsMenusLate)
        fillMenu();
}

void FakeClaude::fillMenu() {
    if (menu_ && fill_)
        std::exchange(fill_, {})();
}

void FakeClaude::closeMenu() {
    if (menu_)
        std::exchange(menu_, nullptr)->remove();
    fill_ = {};
    composer.focus();
}

void FakeClaude::showNewChat() {
    MemoryElement& chat = page.add("AXRadioButton", "Chat").set("AXValue", 0.0);
    chat.on("AXPress", [this, &chat] {
        chat.set("AXValue", 1.0);
        // The first press is lost, as on a page that is still loading.
        MemoryElement& voice = page.add("AXButton", "Use voice mode");
        voice.on("AXPress", [this, presses = std::make_shared<int>()] {
            if ((isTalking = ++*presses > 1))
                stopButton_ = &page.add("AXButton", "Stop");
        });
    });
}

} // namespace velk::test
