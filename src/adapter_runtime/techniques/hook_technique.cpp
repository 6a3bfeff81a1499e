#include "adapter_runtime/techniques/hook_technique.hpp"

#include "adapter_protocol/limits.hpp"
#include "base/background.hpp"
#include "base/bytes.hpp"
#include "base/uuid.hpp"

#include <deque>

namespace velk {
namespace {

constexpr std::int64_t maximumPendingEvents = 100;
/// A message, less room for the rest of a response with a short id.
constexpr std::size_t maximumAnswerBytes = VELKAdapterLimits::maximumMessageBytes - 1024;
/// Two quotes and a comma.
constexpr std::size_t bytesAroundEvent = 3;

/// Absent when the file is not there, or could never be delivered (too large, unreadable, not a file), in
/// which case it is removed.
std::optional<std::string> readEventFile(const Path& file, std::int64_t maximumBytes) {
    std::error_code ignored;
    try {
        if (maximumBytes >= 0)
            return readFile(file, static_cast<std::size_t>(maximumBytes));
    } catch (const FileError& error) {
        if (error.isNotFound())
            return std::nullopt;
    }
    std::filesystem::remove(file, ignored);
    return std::nullopt;
}

void removeFolder(const Path& folder) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

} // namespace

class HookTechnique::Inbox {
public:
    Inbox(EventLoop& loop, FileWatcher& watcher, Path folder, std::int64_t maximumBytes, Room& room,
          std::uint64_t order)
        : order(order),
          maximumBytes_(std::min(maximumBytes, largestDeliverableEvent)),
          room_(room),
          worker_(loop, {.count = 1024, .bytes = 0}),
          scope_(loop),
          folder_(loop, watcher, std::move(folder), [this](const Path& file) { return offer(file); }) {}

    ~Inbox() { room_.held -= heldBytes_; }

    HookInbox& folder() { return folder_; }
    bool isWaitingForRoom() const { return isWaitingForRoom_; }

    /// The oldest events, as many as fit in `maximumBytes` as a JSON array. The others stay.
    Json::Array drain(std::int64_t maximumEvents, std::size_t maximumBytes) {
        Json::Array drained;
        // The brackets, less the comma that the last event does not have.
        for (std::size_t bytes = 1; !events_.empty() && std::ssize(drained) < maximumEvents;) {
            bytes += events_.front().size() + bytesAroundEvent;
            if (bytes > maximumBytes)
                break;
            heldBytes_ -= events_.front().size();
            room_.held -= events_.front().size();
            drained.emplace_back(std::move(events_.front()));
            events_.pop_front();
        }
        return drained;
    }

    void offerAgain() {
        isWaitingForRoom_ = false;
        if (!waiting_.empty() && !reader_.isRunning())
            reader_ = scope_.spawn(readWaiting());
        folder_.offerAgain();
    }

    const std::uint64_t order;

private:
    /// A larger one would fit no response, and would hold up those behind it for ever.
    static constexpr std::int64_t largestDeliverableEvent = (maximumAnswerBytes - bytesAroundEvent) / 4 * 3;

    bool offer(const Path& file) {
        // Each file is offered once while it stays; one that does not fit here waits in the folder, and
        // the folder offers it again.
        if (isWaitingForRoom_ || waiting_.push(file) == QueuePush::refused) {
            isWaitingForRoom_ = true;
            return false;
        }
        if (!reader_.isRunning())
            reader_ = scope_.spawn(readWaiting());
        return true;
    }

    /// One file at a time, each taken in only if there is room for it once it has been read: one that does
    /// not fit stays first in the list, to be read again once a drain makes room.
    Task<> readWaiting() {
        while (!waiting_.empty()) {
            if (std::ssize(events_) >= maximumPendingEvents)
                co_return waitForRoom();
            // Offers only add behind it while it is read.
            const Path file = waiting_.front();
            const std::optional<std::string> read =
                co_await worker_.run([file, limit = maximumBytes_] { return readEventFile(file, limit); });
            if (!read) {
                waiting_.pop();
                continue;
            }
            std::string event = encodeBase64(asBytes(*read));
            if (event.size() > inboxBounds.bytes - std::min(inboxBounds.bytes, room_.held))
                co_return waitForRoom();
            waiting_.pop();
            // Any later read of the same file comes after this on the same worker, and finds it gone.
            worker_.post([file] {
                std::error_code ignored;
                std::filesystem::remove(file, ignored);
            });
            heldBytes_ += event.size();
            room_.held += event.size();
            events_.push_back(std::move(event));
        }
        // Files past the list wait for a drain, but what was read made no drain needed: events that could
        // never be delivered, or files that went. Each comes once, so this ends.
        if (isWaitingForRoom_)
            offerAgain();
    }

    void waitForRoom() { isWaitingForRoom_ = true; }

    /// Negative: no event can be taken.
    std::int64_t maximumBytes_;
    Room& room_;
    /// In base64, oldest first.
    std::deque<std::string> events_;
    std::size_t heldBytes_ = 0;
    /// Files offered and not yet read: as many as could be taken in, for a scan that finds many at once.
    BoundedQueue<Path> waiting_{{.count = maximumPendingEvents, .bytes = maximumPendingEvents * 4096},
                                [](const Path& file) { return file.native().size(); }};
    bool isWaitingForRoom_ = false;
    SerialWorker worker_;
    TaskHandle reader_;
    TaskScope scope_;
    HookInbox folder_;
};

HookTechnique::HookTechnique(EventLoop& loop, FileWatcher& watcher, Path root)
    : loop_(loop), watcher_(watcher), root_(std::move(root)), scope_(loop) {
    // Inboxes of an earlier run, quit or killed: nothing can drain them. Listed now, before any of this
    // run's is made, and removed off the main thread.
    std::vector<Path> earlier;
    std::error_code failure;
    for (std::filesystem::directory_iterator entry(root_, failure), end; !failure && entry != end;
         entry.increment(failure))
        earlier.push_back(entry->path());
    if (!earlier.empty())
        scope_.spawn([earlier = std::move(earlier)]() -> Task<> {
            co_await offMain([earlier] {
                for (const Path& folder : earlier)
                    removeFolder(folder);
            });
        });
}

HookTechnique::~HookTechnique() = default;

Task<ClientValue> HookTechnique::run(HookTechniqueRequest request, std::size_t maximumResultBytes) {
    const std::string id = request.inboxID.value_or("");
    if (request.operation == "create")
        co_return create(request.maximumBytes.value_or(defaultTechniqueBytes));
    if (request.operation == "drain") {
        Json::Array drained =
            inbox(id).drain(std::max<std::int64_t>(request.maximumEvents.value_or(maximumPendingEvents), 1),
                            maximumResultBytes);
        if (!drained.empty())
            offerWaitingEvents();
        co_return drained;
    }
    if (request.operation != "stop")
        throw AutomationError(AutomationFailure::unsupported, "Unsupported hook operation");
    const Path folder = inbox(id).folder().rootURL();
    stop(id);
    co_await offMain([folder] { removeFolder(folder); });
    co_return true;
}

ClientValue HookTechnique::create(std::int64_t maximumBytes) {
    const std::string id = UUID::random().string();
    auto inbox = std::make_unique<Inbox>(loop_, watcher_, root_ / id, maximumBytes, room_, created_++);
    try {
        inbox->folder().start();
    } catch (const Error&) {
        removeFolder(root_ / id);
        throw;
    }
    const Path command = inbox->folder().commandURL();
    inboxes_.emplace(id, std::move(inbox));
    if (inboxes_.size() > inboxBounds.count) {
        const auto oldest =
            std::ranges::min_element(inboxes_, {}, [](const auto& entry) { return entry.second->order; });
        const Path folder = oldest->second->folder().rootURL();
        stop(oldest->first);
        scope_.spawn([folder]() -> Task<> { co_await offMain([folder] { removeFolder(folder); }); });
    }
    return Json::Object{{"inboxID", id}, {"commandPath", command.native()}};
}

void HookTechnique::stop(const std::string& id) {
    inboxes_.erase(id);
    offerWaitingEvents();
}

void HookTechnique::offerWaitingEvents() {
    for (const auto& [id, inbox] : inboxes_)
        if (inbox->isWaitingForRoom())
            inbox->offerAgain();
}

HookTechnique::Inbox& HookTechnique::inbox(const std::string& id) {
    const auto* found = lookUp(inboxes_, id);
    if (!found)
        throw AutomationError(AutomationFailure::targetUnavailable, "The hook inbox does not exist");
    return **found;
}

} // namespace velk
