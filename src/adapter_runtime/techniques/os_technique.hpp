#pragma once

#include "adapter_runtime/techniques/requests.hpp"
#include "automation/application_activator.hpp"
#include "automation/keep_awake_service.hpp"
#include "automation/pasteboard_transaction.hpp"
#include "automation/system_audio_service.hpp"
#include "base/bounded_queue.hpp"
#include "platform/desktop_services.hpp"

namespace velk {

/// "technique.os", with the adapter's open pasteboard transactions and its own keep-awake assertion.
class OSTechnique {
public:
    /// Each copy holds at most `PasteboardSnapshot::maximumBytes`.
    static constexpr QueueBounds openPasteboardTransactions{.count = 4,
                                                            .bytes = PasteboardSnapshot::maximumBytes};

    explicit OSTechnique(const DesktopServices& desktop);

    Task<ClientValue> run(OSTechniqueRequest request);

private:
    using Request = OSTechniqueRequest;

    Task<ClientValue> activateApplication(const Request& request);
    Task<ClientValue> runningApplications(const Request& request);
    Task<ClientValue> replacePasteboard(const Request& request);
    Task<ClientValue> restorePasteboard(const Request& request);
    Task<ClientValue> audioState(const Request& request);
    Task<ClientValue> setVolume(const Request& request);
    Task<ClientValue> setMuted(const Request& request);
    Task<ClientValue> enableKeepAwake(const Request& request);
    Task<ClientValue> disableKeepAwake(const Request& request);

    ApplicationActivator applications_;
    Pasteboard& pasteboard_;
    SystemAudioService audio_;
    KeepAwakeService keepAwake_;
    struct OpenTransaction {
        std::string id;
        std::shared_ptr<const PasteboardTransaction> transaction;
    };

    /// One adapter may replace the pasteboard again and again without restoring it: the newest supersede
    /// the oldest.
    BoundedQueue<OpenTransaction> pasteboardTransactions_;
};

} // namespace velk
