#pragma once

#include "base/bounded_queue.hpp"
#include "base/task.hpp"
#include "connectivity/relay/remote_protocol.hpp"
#include "connectivity/relay/session/frame_buffer.hpp"
#include "connectivity/relay/session/session_message.hpp"

namespace velk {

/// Cuts frames into chunks and sends them in order, with few unacknowledged at a time. A frame is named by
/// its content, so a receiver that already holds part of it can move the sender on.
class RemoteFrameSender : Pinned {
public:
    /// Called once, on a later turn of the loop: with null when the peer has the whole frame.
    using Completion = std::function<void(std::exception_ptr)>;

    struct Link {
        /// May throw.
        std::function<void(const RemoteSessionMessage&)> send;
        /// The session cannot go on.
        std::function<void(std::exception_ptr)> fail;
    };

    /// How long acknowledgements may bring no progress. By then the receiver has dropped the partial frame.
    static constexpr Duration patience = ControllerRemoteProtocol::transferRetention;

    RemoteFrameSender(EventLoop& loop, Path temporaryFolder, ControllerRemoteChannel channel, Link link);

    /// Frames wait until `open`.
    void send(Bytes frame, Completion completion);
    void open();
    void acknowledge(const UUID& frameID, std::int64_t highestContiguousIndex);
    /// Ends every pending frame with the error. Later ones end with `unavailable`.
    void close(const std::exception_ptr& error);

private:
    struct Content {
        UUID id;
        Bytes digest;
        FrameBuffer buffer;

        static Content of(const Bytes& frame, const Path& temporaryFolder, ControllerRemoteChannel channel);
    };
    /// Held by pointer, so that a frame being stored keeps its place while others come and go.
    struct PendingFrame {
        std::size_t byteCount = 0;
        std::vector<Completion> completions;
        /// Absent while a large frame is being hashed and stored.
        std::optional<Content> content;
        std::int64_t nextIndex = 0;
        std::int64_t acknowledgedIndex = -1;

        std::int64_t chunkCount() const { return ControllerRemoteProtocol::chunkCount(byteCount); }
        static std::size_t bytesOf(const std::unique_ptr<PendingFrame>& frame) { return frame->byteCount; }
    };
    using Position = PendingFrame*;

    std::optional<ControllerRemoteFailure> reasonToRefuse(std::size_t byteCount) const;
    void refuse(Completion completion, ControllerRemoteFailure reason);
    Position find(const UUID& frameID);
    Task<> storeInBackground(Position position, Bytes frame);
    void admit(Position position, Content content);
    void complete(Position position, const std::exception_ptr& error);
    void pumpPendingFrames();

    EventLoop& loop_;
    Path temporaryFolder_;
    ControllerRemoteChannel channel_;
    Link link_;
    enum class State { waiting, open, closed } state_ = State::waiting;
    /// Its measure, the size of each frame, never changes while it is held.
    BoundedQueue<std::unique_ptr<PendingFrame>> pending_{
        {.count = ControllerRemoteProtocol::maximumPendingFrames,
         .bytes = ControllerRemoteProtocol::maximumPendingBytes},
        &PendingFrame::bytesOf};
    Timer stall_;
    TaskScope storing_;
};

} // namespace velk
