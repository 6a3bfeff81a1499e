#pragma once

// Other applications' user interfaces, under the Mac's "AX…" names for attributes, roles and actions on every
// platform. Each call on an element waits for its application, so a whole walk is written as plain code and
// run off the main thread:
//
//     const auto application = desktop.accessibility.applicationElement(process);
//     const bool pressed = co_await offMain([application] { ... });

#include "base/geometry.hpp"
#include "base/signal.hpp"
#include "base/time.hpp"
#include "base/utility.hpp"
#include "platform/process_id.hpp"

#include <memory>
#include <span>
#include <stop_token>
#include <vector>

namespace velk {

class AccessibilityElement;
using AccessibilityElements = std::vector<AccessibilityElement>;

struct AccessibilityURL {
    std::string absoluteString;
    friend bool operator==(const AccessibilityURL&, const AccessibilityURL&) = default;
};

using AccessibilityValue = std::variant<std::string, bool, double, AccessibilityURL, Point, Size, Rect,
                                        AccessibilityElement, AccessibilityElements>;

/// What a platform implements for one element. Absent means that the call failed. Any thread.
class AccessibleObject : Pinned {
public:
    virtual ~AccessibleObject() = default;

    /// Equal for objects that stand for the same element. It never waits.
    virtual const std::string& identity() const = 0;
    /// One entry for each name.
    virtual std::vector<std::optional<AccessibilityValue>> read(std::span<const std::string> names) = 0;
    virtual bool write(std::string_view name, const AccessibilityValue& value) = 0;
    virtual std::optional<bool> isSettable(std::string_view name) = 0;
    virtual std::optional<std::vector<std::string>> actionNames() = 0;
    /// Does nothing once `stop` is requested, however long finding the action took.
    virtual bool perform(std::string_view action, const std::stop_token& stop) = 0;
    virtual std::optional<std::size_t> childCount() = 0;
    virtual std::optional<AccessibilityElements> firstChildren(std::size_t count) = 0;
};

/// A handle that may be copied, kept for any length of time and used on any thread. Only copying and
/// comparing are fit for the main one.
class AccessibilityElement {
public:
    explicit AccessibilityElement(std::shared_ptr<AccessibleObject> object) : object_(std::move(object)) {}

    /// Absent when the read fails or gives another type: `element.attributeValue<std::string>("AXRole")`.
    template <typename T>
    std::optional<T> attributeValue(std::string_view name) const;
    std::optional<AccessibilityValue> rawAttributeValue(std::string_view name) const;
    bool setAttributeValue(std::string_view name, const AccessibilityValue& value) const;
    bool isAttributeSettable(std::string_view name) const;
    std::vector<std::string> actionNames() const;
    /// Not performed, and false, once `stop` is requested: the action may take a while to find.
    bool performAction(std::string_view name, const std::stop_token& stop = {}) const;
    /// For an application's element: asks it to publish a tree that it builds only on demand.
    bool enableManualAccessibility() const;

    AccessibleObject& object() const { return *object_; }

    friend bool operator==(const AccessibilityElement& left, const AccessibilityElement& right) {
        return left.object_->identity() == right.object_->identity();
    }

private:
    std::shared_ptr<AccessibleObject> object_;
};

template <typename T>
std::optional<T> valueAs(const std::optional<AccessibilityValue>& value) {
    const T* typed = value ? std::get_if<T>(&*value) : nullptr;
    return typed ? std::optional(*typed) : std::nullopt;
}

template <typename T>
std::optional<T> AccessibilityElement::attributeValue(std::string_view name) const {
    return valueAs<T>(rawAttributeValue(name));
}

/// Main thread; no operation waits.
class Accessibility : Pinned {
public:
    /// How long one call on an element waits for its application.
    static constexpr Duration messagingTimeout = 2s;
    /// A change is reported this long after it comes, with all that came meanwhile, however many keep
    /// coming: the delay gathers a burst into one call without waiting for it to end...
    static constexpr Duration changeReportDelay = 100ms;
    /// ...and however busy the application, calls come no closer together than this.
    static constexpr Duration changeInterval = 500ms;

    virtual ~Accessibility() = default;

    virtual bool isTrusted() = 0;
    /// Never fails: without such a process, the calls on the element do.
    virtual AccessibilityElement applicationElement(ProcessID process) = 0;
    /// Calls back on the main thread after the element or anything below it changes: an element added or
    /// removed, shown or hidden, renamed, or its text or state changed. It ends with the subscription.
    /// Without the element or the service, it stays silent, so callers keep some slower way of noticing too.
    /// It starts in the background; `started` is called once changes count.
    virtual Subscription observe(const AccessibilityElement& element, std::function<void()> changed,
                                 std::function<void()> started = {}) = 0;
};

} // namespace velk

template <>
struct std::hash<velk::AccessibilityElement> {
    std::size_t operator()(const velk::AccessibilityElement& element) const noexcept {
        return std::hash<std::string>{}(element.object().identity());
    }
};
