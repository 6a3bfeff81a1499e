#include "connectivity/relay/session/frame_sender.hpp"

#include "base/background.hpp"
#include "base/crypto.hpp"

namespace velk {

using enum ControllerRemoteFailure;
using namespace ControllerRemoteProtocol;

RemoteFrameSender::Content RemoteFrameSender::Content::of(const Bytes& frame, const Path& temporaryFolder,
                                                          ControllerRemoteChannel channel) {
    Content content{.digest = sha256(frame), .buffer = FrameBuffer(temporaryFolder, channel)};
    std::copy_n(content.digest.begin(), content.id.bytes.size(), content.id.bytes.begin());
    content.buffer.write(0, frame);
    return content;
}

RemoteFrameSender::RemoteFrameSender(EventLoop& loop, Path temporaryFolder, ControllerRemoteChannel channel,
                                     Link link)
    : loop_(loop),
      temporaryFolder_(std::move(temporaryFolder)),
      channel_(channel),
      link_(std::move(link)),
      storing_(loop) {}

std::optional<ControllerRemoteFailure> RemoteFrameSender::reasonToRefuse(std::size_t byteCount) const {
    if (state_ == State::closed)
        return unavailable;
    if (byteCount > maximumFrameSize(channel_))
        return frameTooLarge;
    if (!pending_.fits(byteCount))
        return tooManyTransfers;
    return std::nullopt;
}

void RemoteFrameSender::refuse(Completion completion, ControllerRemoteFailure reason) {
    loop_.post([completion = std::move(completion),
                error = std::make_exception_ptr(ControllerRemoteError(reason))] { completion(error); });
}

void RemoteFrameSender::send(Bytes frame, Completion completion) {
    if (const auto refusal = reasonToRefuse(frame.size()))
        return refuse(std::move(completion), *refusal);
    auto pending = std::make_unique<PendingFrame>(
        PendingFrame{.byteCount = frame.size(), .completions = {std::move(completion)}});
    const Position position = pending.get();
    pending_.push(std::move(pending));
    if (frame.size() > chunkSize) {
        storing_.spawn(storeInBackground(position, std::move(frame)));
    } else {
        try {
            admit(position, Content::of(frame, temporaryFolder_, channel_));
        } catch (const FileError&) {
            complete(position, std::current_exception());
        }
    }
}

Task<> RemoteFrameSender::storeInBackground(Position position, Bytes frame) {
    try {
        Content content =
            co_await offMain([frame = std::move(frame), folder = temporaryFolder_, channel = channel_] {
                return Content::of(frame, folder, channel);
            });
        this_task::throwIfCancelled();
        admit(position, std::move(content));
    } catch (const Error&) {
        this_task::throwIfCancelled();
        complete(position, std::current_exception());
        pumpPendingFrames();
    }
}

RemoteFrameSender::Position RemoteFrameSender::find(const UUID& frameID) {
    const auto found = std::ranges::find_if(
        pending_, [&](const auto& frame) { return frame->content && frame->content->id == frameID; });
    return found != pending_.end() ? found->get() : nullptr;
}

void RemoteFrameSender::admit(Position position, Content content) {
    if (const Position twin = find(content.id)) {
        // Acknowledgements could not tell the two apart, so one transfer answers for both.
        twin->completions.push_back(std::move(position->completions.front()));
        pending_.eraseIf([position](const auto& frame) { return frame.get() == position; });
    } else {
        position->content = std::move(content);
    }
    pumpPendingFrames();
}

void RemoteFrameSender::open() {
    // The session may have ended while it told others that it was ready.
    if (state_ == State::closed)
        return;
    state_ = State::open;
    pumpPendingFrames();
}

void RemoteFrameSender::acknowledge(const UUID& frameID, std::int64_t highestContiguousIndex) {
    const Position frame = find(frameID);
    if (!frame || highestContiguousIndex <= frame->acknowledgedIndex)
        return;
    frame->acknowledgedIndex = std::min(highestContiguousIndex, frame->chunkCount() - 1);
    frame->nextIndex = std::max(frame->nextIndex, frame->acknowledgedIndex + 1);
    if (frame->acknowledgedIndex == frame->chunkCount() - 1)
        complete(frame, nullptr);
    stall_.cancel();
    pumpPendingFrames();
}

void RemoteFrameSender::complete(Position position, const std::exception_ptr& error) {
    for (Completion& completion : position->completions)
        loop_.post([completion = std::move(completion), error] { completion(error); });
    pending_.eraseIf([position](const auto& frame) { return frame.get() == position; });
}

void RemoteFrameSender::close(const std::exception_ptr& error) {
    state_ = State::closed;
    storing_.cancelAll();
    stall_.cancel();
    while (!pending_.empty())
        complete(pending_.front().get(), error);
}

void RemoteFrameSender::pumpPendingFrames() {
    if (state_ != State::open)
        return;
    std::int64_t inFlight = 0;
    for (const auto& frame : pending_)
        inFlight += frame->nextIndex - frame->acknowledgedIndex - 1;

    try {
        for (auto place = pending_.begin(); place != pending_.end() && (*place)->content; ++place) {
            PendingFrame* frame = place->get();
            for (; frame->nextIndex < frame->chunkCount() && inFlight < maximumInFlightChunks;
                 ++frame->nextIndex, ++inFlight) {
                link_.send({.kind = RemoteSessionMessageKind::chunk,
                            .frameID = frame->content->id,
                            .chunkIndex = frame->nextIndex,
                            .chunkCount = frame->chunkCount(),
                            .digest = frame->content->digest,
                            .bytes = frame->content->buffer.read(
                                static_cast<std::size_t>(frame->nextIndex) * chunkSize, chunkSize)});
            }
        }
    } catch (const Error&) {
        return link_.fail(std::current_exception());
    }
    if (inFlight > 0 && !stall_)
        stall_ = loop_.after(
            patience, [this] { link_.fail(std::make_exception_ptr(ControllerRemoteError(unavailable))); });
}

} // namespace velk
