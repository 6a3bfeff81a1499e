#include "automation/hook_inbox.hpp"

#include "automation/event_files.hpp"
#include "base/background.hpp"
#include "base/private_folder.hpp"
#include "base/text.hpp"

namespace velk {
namespace {

namespace fs = std::filesystem;

/// No script takes as long to copy its event.
constexpr auto abandonedTemporaryAge = std::chrono::hours(1);

/// The event gets its visible name only once it is complete.
std::string dropScript(const Path& root) {
    return "#!/bin/sh\n"
           "umask 077\n"
           "root='" +
           text::replacing(root.native(), "'", R"('\'')") +
           "'\n"
           R"sh(tmp=$(/usr/bin/mktemp "$root/.event.XXXXXX") || exit 0
/bin/cat > "$tmp" || { /bin/rm -f "$tmp"; exit 0; }
/bin/mv "$tmp" "$root/event.$$.${tmp##*.}.json" >/dev/null 2>&1 || true)sh";
}

} // namespace

HookInbox::HookInbox(EventLoop& loop, FileWatcher& watcher, Path root, Handler handler)
    : watcher_(watcher), root_(std::move(root)), handler_(std::move(handler)), scope_(loop) {}

void HookInbox::start() {
    stop();
    if (contains(root_.native(), '\0'))
        throw FileError("create", root_, std::errc::invalid_argument);
    createPrivateFolder(root_);
    writeFileAtomically(commandURL(), dropScript(root_), fs::perms::owner_all);

    watch_ = watcher_.watch(root_, [this] { requestScan(); });
    if (!watch_)
        throw AutomationError(AutomationFailure::ioFailure, "The hook inbox could not be watched");
    requestScan();
}

void HookInbox::stop() {
    watch_.cancel();
    std::exchange(scan_, {}).cancel();
}

void HookInbox::offerAgain() {
    needsOffer_ = true;
    if (!scan_.isRunning())
        scan_ = scope_.spawn(scanWhileChanged());
}

void HookInbox::requestScan() {
    needsScan_ = true;
    if (!scan_.isRunning())
        scan_ = scope_.spawn(scanWhileChanged());
}

Task<> HookInbox::scanWhileChanged() {
    const auto alive = lifetime_.watch();
    while (!this_task::isCancelled() && (needsScan_ || needsOffer_)) {
        if (std::exchange(needsOffer_, false)) {
            while (!declined_.empty()) {
                this_task::throwIfCancelled();
                const Path file = declined_.front();
                const bool taken = handler_(file);
                if (alive.expired())
                    co_return;
                if (!taken)
                    break;
                declined_.pop_front();
            }
        }
        if (!std::exchange(needsScan_, false))
            continue;
        // A file that the handler took, or could not take, is not offered again at every change of the
        // folder. Sorted out off the main thread: many may wait there.
        struct Scan {
            std::vector<Path> fresh;
            std::shared_ptr<const std::set<std::string>> present;
        };
        auto [fresh, present] = co_await offMain([root = root_, offered = offered_] {
            removeAbandonedTemporaries(root, ".event.", abandonedTemporaryAge);
            std::vector<Path> fresh;
            auto present = std::make_shared<std::set<std::string>>();
            for (Path& file : eventFilesOldestFirst(root, "event.")) {
                std::string name = file.filename();
                if (!offered->contains(name))
                    fresh.push_back(std::move(file));
                present->insert(std::move(name));
            }
            return Scan{std::move(fresh), std::move(present)};
        });
        offered_ = present;
        if (declined_.size() > 2 * present->size())
            std::erase_if(declined_,
                          [&](const Path& file) { return !present->contains(file.filename().native()); });
        for (Path& file : fresh) {
            this_task::throwIfCancelled();
            // Behind one that waits, in their order.
            if (!declined_.empty()) {
                declined_.push_back(std::move(file));
                continue;
            }
            const bool taken = handler_(file);
            if (alive.expired())
                co_return;
            if (!taken)
                declined_.push_back(std::move(file));
        }
    }
}

} // namespace velk
