#pragma once

#include "platform/accessibility.hpp"

#include <map>

namespace velk {

/// What one search has cost, over all its nodes.
struct AccessibilitySearchCounter {
    /// Calls made, however many values each asked for.
    std::int64_t attributeReads = 0;
    /// Values asked for and not obtained.
    std::int64_t attributeFailures = 0;
};

/// Asks an element's application for each thing at most once, and remembers failures too. It must not outlive
/// its search or leave that search's thread.
class AccessibilitySemanticNode {
public:
    AccessibilitySemanticNode(AccessibilityElement element, AccessibilitySearchCounter& counter)
        : element_(std::move(element)), counter_(&counter) {}

    const AccessibilityElement& element() const { return element_; }

    /// Fetches, in one call, those that are not known yet.
    void prefetch(const std::vector<std::string>& names);
    const std::optional<AccessibilityValue>& rawValue(std::string_view name);
    template <typename T = std::string>
    std::optional<T> value(std::string_view name) {
        return valueAs<T>(rawValue(name));
    }
    std::optional<bool> boolValue(std::string_view name) { return value<bool>(name); }
    std::optional<AccessibilityElements> elements(std::string_view name) {
        return value<AccessibilityElements>(name);
    }
    bool hasValue(std::string_view name) { return rawValue(name).has_value(); }
    std::vector<std::optional<std::string>> values(const std::vector<std::string>& names);

    const std::vector<std::string>& actionNames();
    bool isSettable(std::string_view name);
    std::optional<Rect> frame();
    /// Fetches no more than the first `limit`.
    std::vector<AccessibilitySemanticNode> children(std::int64_t limit);

private:
    template <typename T>
    T counted(std::optional<T> answer);

    AccessibilityElement element_;
    AccessibilitySearchCounter* counter_;
    std::map<std::string, std::optional<AccessibilityValue>, std::less<>> attributes_;
    std::optional<std::vector<std::string>> actions_;
    std::map<std::string, bool, std::less<>> settability_;
    std::map<std::int64_t, AccessibilityElements> firstChildren_;
};

} // namespace velk
