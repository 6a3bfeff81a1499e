#include "platform/linux/files/inotify_file_watcher.hpp"

#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>
#include <set>

namespace velk {
namespace {

constexpr std::uint32_t ownEvents = IN_MOVE_SELF | IN_DELETE_SELF;
// A file that is open somewhere outlives its deletion, which then shows only in its link count.
constexpr std::uint32_t fileEvents = ownEvents | IN_MODIFY | IN_ATTRIB;
// Nothing about the entries' contents: reading a database in the folder would count as a change, for ever.
constexpr std::uint32_t folderEvents = ownEvents | IN_CREATE | IN_DELETE | IN_MOVE;

} // namespace

class InotifyFileWatcher::Watched {
public:
    Watched(std::shared_ptr<FileDescriptor> instance, std::weak_ptr<Table> table, int number)
        : instance_(std::move(instance)), table_(std::move(table)), number_(number) {}
    ~Watched() {
        ::inotify_rm_watch(instance_->get(), number_);
        // The entry is this one's: another for the same number is made only once this one has gone.
        if (const auto table = table_.lock())
            table->erase(number_);
    }

    Signal<> changed;

private:
    std::shared_ptr<FileDescriptor> instance_;
    std::weak_ptr<Table> table_;
    int number_;
};

InotifyFileWatcher::InotifyFileWatcher(EventLoop& loop)
    : instance_(std::make_shared<FileDescriptor>(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))),
      watched_(std::make_shared<Table>()) {
    if (*instance_)
        readable_ = loop.watch(instance_->get(), EventLoop::Readiness::readable, [this] { readEvents(); });
}

Subscription InotifyFileWatcher::watch(const Path& path, std::function<void()> changed) {
    if (contains(path.native(), '\0'))
        return {};
    std::error_code ignored;
    const auto events = std::filesystem::is_directory(path, ignored) ? folderEvents : fileEvents;
    const int number = ::inotify_add_watch(instance_->get(), path.c_str(), events);
    if (number < 0)
        return {};

    auto& entry = (*watched_)[number];
    auto watched = entry.lock();
    if (!watched)
        entry = watched = std::make_shared<Watched>(instance_, watched_, number);
    const auto listener = std::make_shared<Subscription>(watched->changed.subscribe(std::move(changed)));
    return Subscription([watched, listener] {});
}

void InotifyFileWatcher::readEvents() {
    char buffer[16 << 10];
    const ssize_t count = ::read(instance_->get(), buffer, sizeof buffer);

    std::set<int> numbers;
    bool hasLostEvents = false;
    inotify_event event{};
    for (ssize_t offset = 0; offset < count; offset += static_cast<ssize_t>(sizeof event + event.len)) {
        std::memcpy(&event, buffer + offset, sizeof event);
        hasLostEvents |= (event.mask & IN_Q_OVERFLOW) != 0;
        if ((event.mask & IN_IGNORED) == 0)
            numbers.insert(event.wd);
    }

    // Held first: a listener may end any watch, its own or another's.
    std::vector<std::shared_ptr<Watched>> changed;
    const auto take = [&](const std::weak_ptr<Watched>& entry) {
        if (auto watched = entry.lock())
            changed.push_back(std::move(watched));
    };
    if (hasLostEvents) {
        for (const auto& [number, entry] : *watched_)
            take(entry);
    } else {
        for (const int number : numbers) {
            if (const auto* entry = lookUp(*watched_, number))
                take(*entry);
        }
    }
    for (const auto& watched : changed)
        watched->changed.emit();
}

} // namespace velk
