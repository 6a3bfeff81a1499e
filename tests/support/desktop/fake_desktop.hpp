#pragma once

#include "base/promise.hpp"
#include "platform/desktop_services.hpp"
#include "platform/linux/files/inotify_file_watcher.hpp"
#include "support/desktop/memory_accessibility.hpp"

#include <ostream>

namespace velk::test {

/// Records what it is asked to post.
struct FakeInput final : InputDevice {
    struct Key {
        InjectedKeyStroke stroke;
        AutomationTarget target;
        bool operator==(const Key&) const = default;
    };

    bool trusted = true;
    /// Nothing is posted, and every operation answers false.
    bool fails = false;
    /// Asked for each event before it is posted: true refuses it alone.
    std::function<bool(const std::string& event)> refuses;
    /// Plays the application's part: called after each whole stroke.
    std::function<void(const Key&)> onKey;
    /// Texts wait until `typeHeldTexts`, as on a layout without spare keys. A text whose task is cancelled
    /// or destroyed first is withdrawn.
    bool holdsTexts = false;
    std::optional<Point> pointer = Point{};

    /// Whole strokes only.
    std::vector<Key> keys;
    std::vector<InjectedScroll> scrolls;
    /// Everything, in order: "key 9 command", "down 123", "repeat 123", "up 123", "text héllo", "media 16",
    /// "move 10,20", "press 0 at 10,20", "release 0 at 10,20", "scroll 0,-3"; then " to 42" for a process.
    std::vector<std::string> events;

    std::vector<InjectedKeyStroke> strokes() const;
    void typeHeldTexts();
    std::size_t heldTextCount() const { return heldTexts_.size(); }

    bool isTrusted() override { return trusted; }
    bool postKeyStroke(const InjectedKeyStroke& stroke, AutomationTarget target) override;
    bool postKeyEvent(const InjectedKeyStroke& stroke, bool down, bool autorepeat,
                      AutomationTarget target) override;
    Task<> postUnicodeText(std::string_view text, KeyModifiers modifiers, AutomationTarget target) override;
    /// Knows the letters of the US layout.
    std::optional<InjectedKeyStroke> keyStrokeForCharacter(std::string_view character, bool command,
                                                           bool control, std::optional<bool> option,
                                                           std::optional<bool> shift) override;
    bool postSystemMediaKey(std::int32_t keyType) override;
    std::optional<Point> currentPointerLocation() override { return pointer; }
    bool postPointerMove(Point location, AutomationTarget target) override;
    bool postMouseButton(bool down, std::uint32_t button, Point location, AutomationTarget target) override;
    bool postScrollEvent(const InjectedScroll& scroll, AutomationTarget target) override;

private:
    struct HeldText {
        std::string event;
        AutomationTarget target;
        Promise<> done;
        std::uint64_t number = 0;
    };

    bool record(std::string event, AutomationTarget target);
    static Task<> awaitHeldText(std::shared_ptr<void> withdrawal, Promise<> done);

    std::vector<HeldText> heldTexts_;
    std::uint64_t textsHeld_ = 0;
};

struct FakeWorkspace final : Workspace {
    std::vector<InstalledApplication> installed;
    std::vector<RunningApplication> running;
    std::optional<ProcessID> frontmost;
    /// Whether activation succeeds and brings the process to the front.
    bool activates = true;
    std::optional<std::string> launchFailure;
    /// Of every process.
    std::optional<Date> launchedAt;
    bool acceptsURLs = true;
    /// Plays the application's part: called for each accepted URL.
    std::function<void(const std::string&)> onURL;

    std::vector<ProcessID> activated;
    /// Rejected ones too.
    std::vector<std::string> openedURLs;

    InstalledApplication& install(const std::string& bundleIdentifier,
                                  std::optional<std::string> version = {});
    /// Installs the application if need be, and runs it in the background.
    ProcessID start(const std::string& bundleIdentifier);
    ProcessID startInFront(const std::string& bundleIdentifier) {
        return *(frontmost = start(bundleIdentifier));
    }
    void quit(ProcessID process);

    std::shared_ptr<const std::vector<InstalledApplication>> installedApplications() override {
        return std::make_shared<const std::vector<InstalledApplication>>(installed);
    }
    std::optional<InstalledApplication> installedApplication(std::string_view bundleIdentifier) override;
    std::vector<RunningApplication> runningApplications() override { return running; }
    std::optional<RunningApplication> frontmostApplication() override;
    const Signal<>& runningApplicationsChanged() const override { return changed_; }
    bool activate(ProcessID process) override;
    bool terminate(ProcessID process) override;
    std::optional<Date> launchDate(ProcessID) override { return launchedAt; }
    Task<RunningApplication> launch(InstalledApplication application) override;
    Task<bool> openURL(std::string url) override;

private:
    Signal<> changed_;
    ProcessID nextProcess_ = 4001;
};

struct FakePasteboard final : Pasteboard {
    using Pasteboard::Pasteboard;

    PasteboardSnapshot contents;
    /// Writing text empties the pasteboard and fails.
    bool failsToWrite = false;
    Duration captureTime{};
    /// Called as a capture returns and as a copy is put back, in the same turn as what follows them.
    std::function<void()> onCaptured;
    std::function<void()> onRestored;

    /// As the user would.
    void copy(std::string_view text);
    std::optional<std::string> text() const;

    std::int64_t changeCount() override { return changeCount_; }
    Task<PasteboardSnapshot> capture() override;
    bool writeText(std::string_view text) override;
    void restore(const PasteboardSnapshot& snapshot) override;

private:
    std::int64_t changeCount_ = 0;
};

struct FakeAudio final : AudioOutput {
    SystemAudioState device{.volume = 0.5, .muted = false, .canSetVolume = true, .canSetMute = true};
    bool failsToWrite = false;

    Task<SystemAudioState> state() override { co_return device; }
    Task<bool> setVolume(double volume) override;
    Task<bool> setMuted(bool muted) override;
};

struct FakePower final : PowerManagement {
    bool refuses = false;
    /// The names of those that are held now.
    std::multiset<std::string> assertions;
    int displaySleeps = 0;

    Task<Subscription> preventIdleSleep(std::string assertionName) override;
    bool sleepDisplays() override;
};

/// A desktop in memory, except that files are really watched (wait with `ManualLoop::waitUntil`) and images
/// really decoded.
struct FakeDesktop {
    explicit FakeDesktop(EventLoop& loop) : accessibility(loop), pasteboard(loop), fileWatcher(loop) {}

    DesktopServices services();
    operator DesktopServices() { return services(); }

    FakeInput input;
    FakeWorkspace workspace;
    MemoryAccessibility accessibility;
    FakePasteboard pasteboard;
    FakeAudio audio;
    FakePower power;
    InotifyFileWatcher fileWatcher;
};

void PrintTo(const FakeInput::Key& key, std::ostream* out);

} // namespace velk::test
