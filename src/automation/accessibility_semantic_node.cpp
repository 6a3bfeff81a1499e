#include "automation/accessibility_semantic_node.hpp"

namespace velk {

template <typename T>
T AccessibilitySemanticNode::counted(std::optional<T> answer) {
    ++counter_->attributeReads;
    if (!answer)
        ++counter_->attributeFailures;
    return std::move(answer).value_or(T{});
}

void AccessibilitySemanticNode::prefetch(const std::vector<std::string>& names) {
    std::vector<std::string> unread;
    for (const std::string& name : names) {
        if (!attributes_.contains(name) && !contains(unread, name))
            unread.push_back(name);
    }
    if (unread.empty())
        return;

    ++counter_->attributeReads;
    auto values = element_.object().read(unread);
    counter_->attributeFailures += std::count(values.begin(), values.end(), std::nullopt);
    for (std::size_t index = 0; index < unread.size(); ++index)
        attributes_.emplace(std::move(unread[index]), std::move(values[index]));
}

const std::optional<AccessibilityValue>& AccessibilitySemanticNode::rawValue(std::string_view name) {
    if (!attributes_.contains(name))
        prefetch({std::string(name)});
    return attributes_.find(name)->second;
}

std::vector<std::optional<std::string>>
AccessibilitySemanticNode::values(const std::vector<std::string>& names) {
    prefetch(names);
    std::vector<std::optional<std::string>> texts;
    for (const std::string& name : names)
        texts.push_back(value(name));
    return texts;
}

const std::vector<std::string>& AccessibilitySemanticNode::actionNames() {
    if (!actions_)
        actions_ = counted(element_.object().actionNames());
    return *actions_;
}

bool AccessibilitySemanticNode::isSettable(std::string_view name) {
    if (const bool* known = lookUp(settability_, name))
        return *known;
    return settability_[std::string(name)] = counted(element_.object().isSettable(name));
}

std::optional<Rect> AccessibilitySemanticNode::frame() {
    const auto origin = value<Point>("AXPosition");
    const auto size = value<Size>("AXSize");
    if (!origin || !size)
        return std::nullopt;
    return Rect{origin->x, origin->y, size->width, size->height};
}

std::vector<AccessibilitySemanticNode> AccessibilitySemanticNode::children(std::int64_t limit) {
    if (limit < 1)
        return {};
    const auto [entry, isNew] = firstChildren_.try_emplace(limit);
    if (const std::size_t count = isNew ? counted(element_.object().childCount()) : 0)
        entry->second =
            counted(element_.object().firstChildren(std::min(count, static_cast<std::size_t>(limit))));

    std::vector<AccessibilitySemanticNode> nodes;
    for (const AccessibilityElement& child : entry->second)
        nodes.emplace_back(child, *counter_);
    return nodes;
}

} // namespace velk
