#include "VELK_Zarn_Host/ui/model/pages/pages.hpp"

namespace velk {

using namespace form;

Text remoteStatusText(const HostRemoteStatus& status) {
    using enum HostRemoteStatus::Phase;
    if (status.phase == connected || status.phase == available)
        return {status.title(), Tint::green};
    return {status.title(), status.phase == failed ? Tint::orange : Tint::secondary};
}

Form remoteFaroamPage(HostRemoteManager& remote) {
    Section status{
        .id = "status",
        .rows = {toggle({"Remote Faroam", remote.isEnabled(), [&](bool isOn) { remote.setEnabled(isOn); }}),
                 labelled("Status", {remoteStatusText(remote.status())})},
        .footer = caption(remote.status().detail().value_or(
            "Off by default. Local and nearby connections continue to work normally."))};
    if (remote.isEnabled())
        status.rows.push_back(
            labelled("Connected controllers", std::to_string(remote.connectedControllerCount())));

    const Section privacy{
        "privacy",
        "Privacy",
        {leading(
             "encryption",
             secondary("Remote Faroam carries the same VELK Zarn controls through an end-to-end encrypted "
                       "relay. Task content, dictation audio, previews, and commands are encrypted between "
                       "this Mac and your paired iPhone.")),
         leading("provisioning",
                 secondary("A paired iPhone is provisioned on its next authenticated local connection. No "
                           "account or second pairing step is required."))}};
    return {"Remote Faroam", {status, privacy}};
}

} // namespace velk
