#pragma once

#include "platform/microphone.hpp"

namespace velk {

/// The sound server's sources. It keeps a connection, to hear of devices that come and go, and makes a new
/// one when the server returns.
class PulseMicrophone final : public Microphone {
public:
    explicit PulseMicrophone(EventLoop& loop);
    ~PulseMicrophone() override;

    bool isReachable() const override { return inputs_.has_value(); }
    bool isPermitted() const override { return inputs_.has_value(); }
    std::vector<AudioInput> inputs() const override { return inputs_.value_or(std::vector<AudioInput>{}); }
    const Signal<>& onChange() const override { return onChange_; }

    Task<std::unique_ptr<MicrophoneRecording>> record(std::optional<std::string> inputID) override;

private:
    class Connection;
    class Recording;
    /// Absent while the server cannot be reached.
    using Inputs = std::optional<std::vector<AudioInput>>;

    void connect();
    void update(Inputs inputs);

    EventLoop& loop_;
    Inputs inputs_;
    Signal<> onChange_;
    Timer reconnect_;
    Lifetime lifetime_;
    /// Last, so that its thread has ended before anything that it uses does.
    std::shared_ptr<Connection> connection_;
};

} // namespace velk
