#pragma once

#include "automation/accessibility_semantic_node.hpp"

#include <set>

namespace velk {

/// In lower case, with single spaces between its words and none around them.
std::string normalizedText(std::string_view text);

/// A test of normalised text.
class AccessibilityStringMatch {
public:
    static AccessibilityStringMatch exact(std::string pattern) { return oneOf({std::move(pattern)}); }
    static AccessibilityStringMatch oneOf(const std::vector<std::string>& patterns) {
        return {patterns, true};
    }
    static AccessibilityStringMatch contains(std::string pattern) {
        return containsAny({std::move(pattern)});
    }
    static AccessibilityStringMatch containsAny(const std::vector<std::string>& patterns) {
        return {patterns, false};
    }

    bool isValid() const;
    bool matches(std::string_view candidate) const;

private:
    AccessibilityStringMatch(const std::vector<std::string>& patterns, bool isWhole);

    std::vector<std::string> patterns_;
    bool isWhole_;
};

enum class AccessibilityLabelComposition { firstNonEmpty, joined };

struct AccessibilityLabelQuery {
    AccessibilityStringMatch match;
    std::vector<std::string> attributes;
    AccessibilityLabelComposition composition = AccessibilityLabelComposition::firstNonEmpty;

    bool isValid() const;
};

struct AccessibilityFrameConstraint {
    std::optional<Rect> intersects;
    std::optional<double> minimumWidth;
    std::optional<double> maximumWidth;
    std::optional<double> minimumHeight;
    std::optional<double> maximumHeight;

    /// Bounds are finite, not negative and not crossed; `intersects` may be any rectangle.
    bool isValid() const;
};

namespace accessibility_constraint {
/// An absent attribute counts as empty text.
struct String {
    std::string name;
    AccessibilityStringMatch match;
};
struct Bool {
    std::string name;
    bool equals = true;
};
/// An absent attribute passes.
struct BoolNot {
    std::string name;
    bool value = true;
};
struct Present {
    std::string name;
};
struct Settable {
    std::string name;
    bool equals = true;
};
using Frame = AccessibilityFrameConstraint;
} // namespace accessibility_constraint

using AccessibilityAttributeConstraint =
    std::variant<accessibility_constraint::String, accessibility_constraint::Bool,
                 accessibility_constraint::BoolNot, accessibility_constraint::Present,
                 accessibility_constraint::Settable, accessibility_constraint::Frame>;

bool isValid(const AccessibilityAttributeConstraint& constraint);

/// Describes a control by what it is, not by where it is. What is left empty is not tested.
struct AccessibilitySemanticSelector {
    std::set<std::string> roles;
    std::optional<AccessibilityLabelQuery> label;
    std::optional<AccessibilityStringMatch> identifier;
    std::optional<bool> enabled;
    std::optional<bool> hidden;
    std::optional<bool> focused;
    std::set<std::string> requiredActions;
    std::set<std::string> anyActions;
    std::vector<AccessibilityAttributeConstraint> constraints;

    static AccessibilitySemanticSelector any() { return {}; }

    bool isValid() const;
    /// What `matches` may read besides the role.
    std::vector<std::string> attributeNames() const;
    bool matchesRole(AccessibilitySemanticNode& node) const;
    bool matches(AccessibilitySemanticNode& node) const;
};

} // namespace velk
