#include "support/desktop/memory_accessibility.hpp"

#include "base/uuid.hpp"

namespace velk::test {

MemoryElement::MemoryElement() : identity_(UUID::random().string()) {}

MemoryElement& MemoryElement::add(std::string role, std::string title) {
    MemoryElement& child = *children_.emplace_back(std::make_shared<MemoryElement>());
    child.parent_ = weak_from_this();
    if (!title.empty())
        child.set("AXTitle", std::move(title));
    return child.set("AXRole", std::move(role)).set("AXEnabled", true);
}

MemoryElement& MemoryElement::addWindow(Rect frame, std::string title) {
    MemoryElement& window = add("AXWindow", std::move(title)).setFrame(frame);
    set("AXFocusedWindow", window.element()).set("AXMainWindow", window.element());
    return window;
}

MemoryElement& MemoryElement::addTextArea(std::string value) {
    return add("AXTextArea")
        .set("AXValue", std::move(value))
        .makeSettable("AXValue")
        .makeSettable("AXFocused");
}

void MemoryElement::remove() {
    isRemoved_ = true;
    if (const auto parent = parent_.lock()) {
        parent->removedChildren_.push_back(shared_from_this());
        std::erase(parent->children_, shared_from_this());
    }
}

MemoryElement& MemoryElement::set(std::string name, AccessibilityValue value) {
    attributes_.insert_or_assign(std::move(name), std::move(value));
    return *this;
}

MemoryElement& MemoryElement::unset(const std::string& name) {
    attributes_.erase(name);
    return *this;
}

MemoryElement& MemoryElement::setFrame(Rect frame) {
    return set("AXFrame", frame).set("AXPosition", frame.origin()).set("AXSize", frame.size());
}

MemoryElement& MemoryElement::makeSettable(std::string name) {
    settable_.insert(std::move(name));
    return *this;
}

MemoryElement& MemoryElement::on(std::string action, std::function<void()> effect) {
    if (Action* offered = findBy(actions_, &Action::name, action))
        offered->effect = std::move(effect);
    else
        actions_.push_back({std::move(action), std::move(effect)});
    return *this;
}

MemoryElement& MemoryElement::focus() {
    if (const auto previous = std::exchange(root().focused_, weak_from_this()).lock())
        previous->set("AXFocused", false);
    root().set("AXFocusedUIElement", element());
    return set("AXFocused", true);
}

MemoryElement& MemoryElement::root() {
    const auto parent = parent_.lock();
    return parent ? parent->root() : *this;
}

std::vector<std::optional<AccessibilityValue>> MemoryElement::read(std::span<const std::string> names) {
    reads.emplace_back(names.begin(), names.end());
    mostHolders = std::max(mostHolders, weak_from_this().use_count());
    if (whenRead)
        whenRead();
    std::vector<std::optional<AccessibilityValue>> values;
    for (const std::string& name : names)
        values.push_back(isGone() ? std::nullopt : value(name));
    return values;
}

bool MemoryElement::write(std::string_view name, const AccessibilityValue& value) {
    if (isSettable(name) != true || refuses)
        return false;
    if (name == "AXFocused" && value == AccessibilityValue(true))
        focus();
    else
        set(std::string(name), value);
    return true;
}

std::optional<bool> MemoryElement::isSettable(std::string_view name) {
    return isGone() ? std::nullopt : std::optional(settable_.contains(name));
}

std::optional<std::vector<std::string>> MemoryElement::actionNames() {
    if (isGone())
        return std::nullopt;
    std::vector<std::string> names;
    std::ranges::transform(actions_, std::back_inserter(names), &Action::name);
    return names;
}

bool MemoryElement::perform(std::string_view action, const std::stop_token& stop) {
    const Action* offered = findBy(actions_, &Action::name, action);
    if (!offered || refuses || isGone() || stop.stop_requested())
        return false;
    performed.emplace_back(action);
    if (const auto effect = offered->effect)
        effect();
    return true;
}

std::optional<std::size_t> MemoryElement::childCount() {
    return isGone() ? std::nullopt : std::optional(children_.size());
}

std::optional<AccessibilityElements> MemoryElement::firstChildren(std::size_t count) {
    if (isGone())
        return std::nullopt;
    if (const auto* listed = lookUp(attributes_, "AXChildren")) {
        auto elements = valueAs<AccessibilityElements>(*listed).value_or(AccessibilityElements{});
        elements.resize(std::min(count, elements.size()), elements.empty() ? element() : elements.front());
        return elements;
    }
    AccessibilityElements elements;
    for (std::size_t index = 0; index < std::min(count, children_.size()); ++index)
        elements.push_back(children_[index]->element());
    return elements;
}

void MemoryElement::dismantle() {
    attributes_.clear();
    actions_.clear();
    for (const auto* list : {&children_, &removedChildren_}) {
        for (const auto& child : *list)
            child->dismantle();
    }
}

std::optional<AccessibilityValue> MemoryElement::value(const std::string& name) {
    if (const auto* stored = lookUp(attributes_, name))
        return *stored;
    if (name == "AXChildren")
        return firstChildren(children_.size());
    if (const auto parent = parent_.lock(); parent && name == "AXParent")
        return parent->element();
    return std::nullopt;
}

bool MemoryElement::isGone() const {
    const auto parent = parent_.lock();
    return isRemoved_ || (parent && parent->isGone());
}

MemoryAccessibility::~MemoryAccessibility() {
    for (const auto& [process, application] : applications_)
        application->dismantle();
}

MemoryElement& MemoryAccessibility::application(ProcessID process) {
    auto& application = applications_[process];
    if (!application) {
        application = std::make_shared<MemoryElement>();
        application->set("AXRole", "AXApplication").makeSettable("AXManualAccessibility");
    }
    return *application;
}

AccessibilityElement MemoryAccessibility::applicationElement(ProcessID process) {
    if (const auto* application = lookUp(applications_, process))
        return (*application)->element();
    const auto missing = std::make_shared<MemoryElement>();
    missing->remove();
    return missing->element();
}

void MemoryAccessibility::announceChange(MemoryElement& element) {
    // A removed element no longer answers for its parent, but on the desktop its parent tells of it.
    for (auto changed = element.shared_from_this(); changed; changed = changed->parent()) {
        for (const auto& observer : observers_) {
            if (observer->identity == changed->identity())
                observer->pacer->note();
        }
    }
}

Subscription MemoryAccessibility::observe(const AccessibilityElement& element, std::function<void()> changed,
                                          std::function<void()> started) {
    // Without the service, the desktop's observation stays silent.
    if (!trusted)
        return {};
    const auto observer = std::make_shared<Observer>();
    observer->identity = element.object().identity();
    observer->changed = std::move(changed);
    observer->pacer.emplace(loop_, [watched = std::weak_ptr(observer)] {
        if (const auto observer = watched.lock())
            observer->changed();
    });
    observers_.push_back(observer);
    // Changes count at once, but the desktop's observations start in the background.
    if (started)
        loop_.post([watched = std::weak_ptr(observer), started = std::move(started)] {
            if (!watched.expired())
                started();
        });
    return Subscription([this, observer] { observers_.remove(observer); });
}

} // namespace velk::test
