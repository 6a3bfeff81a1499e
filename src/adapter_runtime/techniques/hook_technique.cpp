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

/// The file's contents in base64. One that is too large or cannot be read stays where it is.
std::optional<std::string> takeEventFile(const Path& file, std::int64_t maximumBytes) {
    if (maximumBytes < 0)
        return std::nullopt;
    try {
        const std::string event = readFile(file, static_cast<std::size_t>(maximumBytes));
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
        return encodeBase64(asBytes(event));
    } catch (const FileError&) {
        return std::nullopt;
    }
}

void removeFolder(const Path& folder) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

} // namespace

class HookTechnique::Inbox {
public:
    Inbox(EventLoop& loop, FileWatcher& watcher, Path folder, std::int64_t maximumBytes)
        : maximumBytes_(std::min(maximumBytes, largestDeliverableEvent)),
          worker_(loop, {.count = 1024, .bytes = 0}),
          scope_(loop),
          folder_(loop, watcher, std::move(folder),
                  [this](const Path& file) { scope_.spawn(acceptHookEvent(file)); }) {}

    HookInbox& folder() { return folder_; }

    /// The oldest events, as many as fit in `maximumBytes` as a JSON array. The others stay.
    Json::Array drain(std::int64_t maximumEvents, std::size_t maximumBytes) {
        Json::Array drained;
        // The brackets, less the comma that the last event does not have.
        for (std::size_t bytes = 1; !events_.empty() && std::ssize(drained) < maximumEvents;) {
            bytes += events_.front().size() + bytesAroundEvent;
            if (bytes > maximumBytes)
                break;
            drained.emplace_back(std::move(events_.front()));
            events_.pop_front();
        }
        return drained;
    }

private:
    /// A larger one would fit no response, and would hold up those behind it for ever.
    static constexpr std::int64_t largestDeliverableEvent = (maximumAnswerBytes - bytesAroundEvent) / 4 * 3;

    Task<> acceptHookEvent(Path file) {
        auto event =
            co_await worker_.run([file, limit = maximumBytes_] { return takeEventFile(file, limit); });
        if (event && std::ssize(events_) < maximumPendingEvents)
            events_.push_back(std::move(*event));
    }

    std::int64_t maximumBytes_;
    /// In base64, oldest first.
    std::deque<std::string> events_;
    SerialWorker worker_;
    TaskScope scope_;
    HookInbox folder_;
};

HookTechnique::HookTechnique(EventLoop& loop, FileWatcher& watcher, Path root)
    : loop_(loop), watcher_(watcher), root_(std::move(root)) {}

HookTechnique::~HookTechnique() = default;

Task<ClientValue> HookTechnique::run(HookTechniqueRequest request, std::size_t maximumResultBytes) {
    const std::string id = request.inboxID.value_or("");
    if (request.operation == "create")
        co_return create(request.maximumBytes.value_or(defaultTechniqueBytes));
    if (request.operation == "drain")
        co_return inbox(id).drain(
            std::max<std::int64_t>(request.maximumEvents.value_or(maximumPendingEvents), 1),
            maximumResultBytes);
    if (request.operation != "stop")
        throw AutomationError(AutomationFailure::unsupported, "Unsupported hook operation");
    co_await stop(id);
    co_return true;
}

ClientValue HookTechnique::create(std::int64_t maximumBytes) {
    const std::string id = UUID::random().string();
    auto inbox = std::make_unique<Inbox>(loop_, watcher_, root_ / id, maximumBytes);
    try {
        inbox->folder().start();
    } catch (const Error&) {
        removeFolder(root_ / id);
        throw;
    }
    const Path command = inbox->folder().commandURL();
    inboxes_.emplace(id, std::move(inbox));
    return Json::Object{{"inboxID", id}, {"commandPath", command.native()}};
}

Task<> HookTechnique::stop(std::string id) {
    const Path folder = inbox(id).folder().rootURL();
    inboxes_.erase(id);
    co_await offMain([folder] { removeFolder(folder); });
}

HookTechnique::Inbox& HookTechnique::inbox(const std::string& id) {
    const auto* found = lookUp(inboxes_, id);
    if (!found)
        throw AutomationError(AutomationFailure::targetUnavailable, "The hook inbox does not exist");
    return **found;
}

} // namespace velk
