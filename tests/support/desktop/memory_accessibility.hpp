#pragma once

#include "platform/accessibility.hpp"
#include "platform/accessibility_change_pacer.hpp"

#include <functional>
#include <list>
#include <map>
#include <set>

namespace velk::test {

/// One element of an accessibility tree in memory. It takes no lock, which suits `ManualLoop`.
///
///     auto& window = desktop.accessibility.application(42).addWindow({0, 0, 800, 600});
///     auto& send = window.add("AXButton", "Send").on("AXPress", [&] { ... });
class MemoryElement final : public AccessibleObject, public std::enable_shared_from_this<MemoryElement> {
public:
    MemoryElement();

    /// Appends an enabled child and returns it. An empty title is left out.
    MemoryElement& add(std::string role, std::string title = {});
    /// For an application: appends a window that becomes its focused and main one.
    MemoryElement& addWindow(Rect frame, std::string title = {});
    /// Appends a text area whose value and focus can be written.
    MemoryElement& addTextArea(std::string value = {});
    /// Takes it out of the tree; from then on every call on it or on its descendants fails.
    void remove();

    // These return the element itself.
    MemoryElement& set(std::string name, AccessibilityValue value);
    MemoryElement& unset(const std::string& name);
    MemoryElement& setFrame(Rect frame);
    MemoryElement& makeSettable(std::string name);
    /// Offers an action, and runs `effect` whenever it is performed.
    MemoryElement& on(std::string action, std::function<void()> effect = {});
    /// Becomes the application's only focused element, as writing "AXFocused" also makes it.
    MemoryElement& focus();

    AccessibilityElement element() { return AccessibilityElement(shared_from_this()); }
    MemoryElement& root();
    /// Also of a removed element: where it was.
    std::shared_ptr<MemoryElement> parent() const { return parent_.lock(); }

    /// The actions that succeeded, in order.
    std::vector<std::string> performed;
    /// The names of each `read`.
    std::vector<std::vector<std::string>> reads;
    /// The most references to it that there were at a `read`: what a walk holds waiting.
    long mostHolders = 0;
    std::function<void()> whenRead;
    /// Actions and writes fail although they are offered.
    bool refuses = false;

    const std::string& identity() const override { return identity_; }
    std::vector<std::optional<AccessibilityValue>> read(std::span<const std::string> names) override;
    bool write(std::string_view name, const AccessibilityValue& value) override;
    std::optional<bool> isSettable(std::string_view name) override;
    std::optional<std::vector<std::string>> actionNames() override;
    bool perform(std::string_view action, const std::stop_token& stop) override;
    std::optional<std::size_t> childCount() override;
    std::optional<AccessibilityElements> firstChildren(std::size_t count) override;

    /// Lets go of every element that the tree's attributes and effects hold, which may form cycles.
    void dismantle();

private:
    struct Action {
        std::string name;
        std::function<void()> effect;
    };

    std::optional<AccessibilityValue> value(const std::string& name);
    bool isGone() const;

    std::string identity_;
    std::weak_ptr<MemoryElement> parent_;
    std::vector<std::shared_ptr<MemoryElement>> children_;
    /// Kept so that a test's references stay valid.
    std::vector<std::shared_ptr<MemoryElement>> removedChildren_;
    std::weak_ptr<MemoryElement> focused_;
    std::map<std::string, AccessibilityValue, std::less<>> attributes_;
    std::set<std::string, std::less<>> settable_;
    std::vector<Action> actions_;
    bool isRemoved_ = false;
};

class MemoryAccessibility final : public Accessibility {
public:
    explicit MemoryAccessibility(EventLoop& loop) : loop_(loop) {}
    ~MemoryAccessibility() override;

    bool trusted = true;
    /// The root of a process's tree, made on first use.
    MemoryElement& application(ProcessID process);

    /// Tells the observers of the element and of those above it, or above where it was, paced as on the
    /// desktop.
    void announceChange(MemoryElement& element);

    bool isTrusted() override { return trusted; }
    AccessibilityElement applicationElement(ProcessID process) override;
    Subscription observe(const AccessibilityElement& element, std::function<void()> changed,
                         std::function<void()> started = {}) override;

private:
    struct Observer {
        std::string identity;
        std::function<void()> changed;
        std::optional<AccessibilityChangePacer> pacer;
    };

    EventLoop& loop_;
    std::map<ProcessID, std::shared_ptr<MemoryElement>> applications_;
    std::list<std::shared_ptr<Observer>> observers_;
};

} // namespace velk::test
