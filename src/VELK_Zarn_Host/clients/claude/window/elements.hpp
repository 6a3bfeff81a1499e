#pragma once

// Reading and pressing single elements of Claude Desktop's window. Like everything in this folder, these wait
// for the application: call them off the main thread.

#include "automation/accessibility_navigation.hpp"
#include "automation/accessibility_semantic_finder.hpp"

namespace velk::claude {

using Element = AccessibilityElement;

/// A test of the text that `elementText` gives.
AccessibilityLabelQuery labelled(AccessibilityStringMatch match);

/// The title, description, help and value, those that are present, joined by spaces.
std::string elementText(const Element& element);
std::string elementText(AccessibilitySemanticNode& node);
/// Whether the title, the description, the help or the whole text is `label`.
bool elementLabelMatches(AccessibilitySemanticNode& node, std::string_view label);

std::optional<Rect> frameOf(const Element& element);
/// Also understands numbers, and words such as "yes".
std::optional<bool> boolAttribute(const Element& element, std::string_view name);
bool isEditableTextElement(const Element& element);

/// The root and what is below it, breadth first and within a small budget.
AccessibilityElements subtree(const Element& root,
                              AccessibilityChildrenPolicy policy = AccessibilityChildrenPolicy::all,
                              std::int64_t maxDepth = 8);

bool pressElement(const Element& element);
bool pressElementOrAncestor(const Element& element);
bool focusElement(const Element& element, const Element& application);

} // namespace velk::claude
