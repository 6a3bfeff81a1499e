#pragma once

namespace velk {

enum class MicrophonePermission { notRequested, granted, denied, restricted };

struct HostPermissions {
    bool accessibilityGranted = false;
    MicrophonePermission microphonePermission = MicrophonePermission::notRequested;
    bool screenRecordingGranted = false;

    friend bool operator==(const HostPermissions&, const HostPermissions&) = default;
};

} // namespace velk
