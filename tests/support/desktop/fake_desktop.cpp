#include "support/desktop/fake_desktop.hpp"

#include "base/promise.hpp"
#include "platform/qt/images/qt_file_previewer.hpp"

#include <fmt/core.h>

namespace velk::test {
namespace {

constexpr std::string_view plainText = "public.utf8-plain-text";
/// Indexed by key code.
constexpr std::string_view usLetters = "asdfhgzxcv.bqweryt.............ou.ip.lj.k....nm";

std::string suffix(KeyModifiers held) {
    return fmt::format("{}{}{}{}", held.command ? " command" : "", held.control ? " control" : "",
                       held.option ? " option" : "", held.shift ? " shift" : "");
}

std::string suffix(AutomationTarget target) {
    return target.processIdentifier ? fmt::format(" to {}", *target.processIdentifier) : "";
}

std::string keyEvent(std::string_view kind, const InjectedKeyStroke& stroke) {
    return fmt::format("{} {}{}", kind, stroke.keyCode, suffix(stroke.modifiers()));
}

} // namespace

void PrintTo(const FakeInput::Key& key, std::ostream* out) {
    *out << keyEvent("key", key.stroke) << suffix(key.target);
}

std::vector<InjectedKeyStroke> FakeInput::strokes() const {
    std::vector<InjectedKeyStroke> strokes;
    std::ranges::transform(keys, std::back_inserter(strokes), &Key::stroke);
    return strokes;
}

bool FakeInput::postKeyStroke(const InjectedKeyStroke& stroke, AutomationTarget target) {
    if (!record(keyEvent("key", stroke), target))
        return false;
    keys.push_back({stroke, target});
    if (onKey)
        onKey({stroke, target});
    return true;
}

bool FakeInput::postKeyEvent(const InjectedKeyStroke& stroke, bool down, bool autorepeat,
                             AutomationTarget target) {
    const std::string_view press = autorepeat ? "repeat" : "down";
    return record(keyEvent(down ? press : "up", stroke), target);
}

void FakeInput::typeHeldTexts() {
    for (HeldText& text : std::exchange(heldTexts_, {})) {
        if (record(std::move(text.event), text.target))
            text.done.resolve();
        else
            text.done.reject(TypingError("?"));
    }
}

Task<> FakeInput::awaitHeldText(std::shared_ptr<void> withdrawal, Promise<> done) {
    const std::stop_callback onCancel(this_task::stopToken(), [&] { withdrawal.reset(); });
    co_await done.wait();
}

Task<> FakeInput::postUnicodeText(std::string_view text, KeyModifiers modifiers, AutomationTarget target) {
    const Promise<> done;
    if (holdsTexts && !text.empty()) {
        const std::uint64_t number = ++textsHeld_;
        heldTexts_.push_back({fmt::format("text {}{}", text, suffix(modifiers)), target, done, number});
        const auto withdraw = [this, number](void*) {
            std::erase_if(heldTexts_, [&](const HeldText& held) { return held.number == number; });
        };
        return awaitHeldText(std::shared_ptr<void>(nullptr, withdraw), done);
    }
    if (!text.empty() && record(fmt::format("text {}{}", text, suffix(modifiers)), target))
        done.resolve();
    else
        done.reject(TypingError(std::string(text.substr(0, text.empty() ? 0 : 1))));
    return done.wait();
}

std::optional<InjectedKeyStroke> FakeInput::keyStrokeForCharacter(std::string_view character, bool command,
                                                                  bool control, std::optional<bool> option,
                                                                  std::optional<bool> shift) {
    const unsigned char letter = character.size() == 1 ? static_cast<unsigned char>(character[0]) : 0;
    if (!std::isalpha(letter))
        return std::nullopt;
    return InjectedKeyStroke{static_cast<KeyCode>(usLetters.find(static_cast<char>(std::tolower(letter)))),
                             command, control, option.value_or(false),
                             shift.value_or(std::isupper(letter) != 0)};
}

bool FakeInput::postSystemMediaKey(std::int32_t keyType) {
    return record(fmt::format("media {}", keyType), {});
}

bool FakeInput::postPointerMove(Point location, AutomationTarget target) {
    if (!record(fmt::format("move {},{}", location.x, location.y), target))
        return false;
    pointer = location;
    return true;
}

bool FakeInput::postMouseButton(bool down, std::uint32_t button, Point location, AutomationTarget target) {
    return record(fmt::format("{} {} at {},{}", down ? "press" : "release", button, location.x, location.y),
                  target);
}

bool FakeInput::postScrollEvent(const InjectedScroll& scroll, AutomationTarget target) {
    if (!record(fmt::format("scroll {},{}", scroll.horizontal, scroll.vertical), target))
        return false;
    scrolls.push_back(scroll);
    return true;
}

bool FakeInput::record(std::string event, AutomationTarget target) {
    if (fails || (refuses && refuses(event)))
        return false;
    events.push_back(std::move(event) + suffix(target));
    return true;
}

InstalledApplication& FakeWorkspace::install(const std::string& bundleIdentifier,
                                             std::optional<std::string> version) {
    const std::string name = bundleIdentifier.substr(bundleIdentifier.rfind('.') + 1);
    installed.push_back({.bundleIdentifier = bundleIdentifier,
                         .name = name,
                         .location = "/Applications/" + name + ".app",
                         .version = std::move(version)});
    return installed.back();
}

ProcessID FakeWorkspace::start(const std::string& bundleIdentifier) {
    const auto known = installedApplication(bundleIdentifier);
    const InstalledApplication application = known ? *known : install(bundleIdentifier);
    const ProcessID process = nextProcess_++;
    running.push_back(
        {bundleIdentifier, process, application.name, application.location, application.version});
    changed_.emit();
    return process;
}

void FakeWorkspace::quit(ProcessID process) {
    std::erase_if(running, [&](const auto& application) { return application.processIdentifier == process; });
    changed_.emit();
}

std::optional<InstalledApplication> FakeWorkspace::installedApplication(std::string_view bundleIdentifier) {
    const auto* found = findBy(installed, &InstalledApplication::bundleIdentifier, bundleIdentifier);
    return found ? std::optional(*found) : std::nullopt;
}

std::optional<RunningApplication> FakeWorkspace::frontmostApplication() {
    const auto* found = findBy(running, &RunningApplication::processIdentifier, frontmost.value_or(0));
    return found ? std::optional(*found) : std::nullopt;
}

bool FakeWorkspace::activate(ProcessID process) {
    activated.push_back(process);
    if (activates)
        frontmost = process;
    return activates;
}

bool FakeWorkspace::terminate(ProcessID process) {
    quit(process);
    return true;
}

Task<RunningApplication> FakeWorkspace::launch(InstalledApplication application) {
    if (launchFailure)
        throw Error(*launchFailure);
    start(application.bundleIdentifier);
    co_return running.back();
}

Task<bool> FakeWorkspace::openURL(std::string url) {
    openedURLs.push_back(url);
    if (acceptsURLs && onURL)
        onURL(url);
    co_return acceptsURLs;
}

void FakePasteboard::copy(std::string_view text) {
    restore({.items = {{.values = {{std::string(plainText), std::string(text)}}}}});
}

std::optional<std::string> FakePasteboard::text() const {
    for (const auto& item : contents.items) {
        if (const auto* value = findBy(item.values, &PasteboardSnapshot::Value::type, plainText))
            return value->data;
    }
    return std::nullopt;
}

Task<PasteboardSnapshot> FakePasteboard::capture() {
    if (captureTime > 0s)
        co_await sleepFor(captureTime);
    if (onCaptured)
        onCaptured();
    co_return contents;
}

bool FakePasteboard::writeText(std::string_view text) {
    if (failsToWrite)
        restore({});
    else
        copy(text);
    return !failsToWrite;
}

void FakePasteboard::restore(const PasteboardSnapshot& snapshot) {
    contents = snapshot;
    ++changeCount_;
    if (onRestored)
        onRestored();
}

Task<bool> FakeAudio::setVolume(double volume) {
    if (failsToWrite || !device.canSetVolume)
        co_return false;
    device.volume = volume;
    co_return true;
}

Task<bool> FakeAudio::setMuted(bool muted) {
    if (failsToWrite || !device.canSetMute)
        co_return false;
    device.muted = muted;
    co_return true;
}

Task<Subscription> FakePower::preventIdleSleep(std::string assertionName) {
    if (refuses)
        co_return Subscription();
    co_return Subscription([this, held = assertions.insert(assertionName)] { assertions.erase(held); });
}

bool FakePower::sleepDisplays() {
    displaySleeps += refuses ? 0 : 1;
    return !refuses;
}

DesktopServices FakeDesktop::services() {
    return {input, workspace, accessibility, pasteboard, audio, power, fileWatcher, qtFilePreviewer()};
}

} // namespace velk::test
