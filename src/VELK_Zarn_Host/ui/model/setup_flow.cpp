#include "VELK_Zarn_Host/ui/model/setup_flow.hpp"

#include "VELK_Zarn_Host/ui/model/formatting.hpp"
#include "VELK_Zarn_Host/ui/model/pages/pages.hpp"
#include "VELK_Zarn_Host/ui/model/privacy_settings.hpp"

#include <fmt/core.h>

namespace velk {
namespace {

using namespace form;

Row feature(std::string symbol, std::string title, std::string message) {
    return {title,
            {Symbol{std::move(symbol), Tint::accent, 26},
             Text{.text = title, .style = Text::Style::heading, .caption = std::move(message)}, Spacer{}}};
}

std::vector<Row> pairingRows(HostServer& server) {
    const Row generate =
        centred("generate", Button{"Generate New Code", [&] { server.generatePairingCode(); }});
    switch (server.pairing().availability().phase) {
    case PairingAvailability::Phase::available:
        return {centred("code", pairingCodeText(server.pairing().code())),
                {"waiting",
                 {Spacer{}, Progress{.label = "Waiting", .width = 32}, secondary("Waiting for your iPhone…"),
                  Spacer{}}}};
    case PairingAvailability::Phase::expired:
        return {generate};
    case PairingAvailability::Phase::lockedOut:
        // Waiting alone never lifts it.
        return {centred("note", secondary("Too many incorrect codes. Try again in a few minutes.")),
                generate};
    case PairingAvailability::Phase::atCapacity:
        break;
    }
    return {centred("note", secondary("This Mac already has the maximum number of paired controllers."))};
}

std::vector<Row> downloadRows(const TranscriptionStateSnapshot& state) {
    const TranscriptionModelDescriptor& model = state.model;
    const double fraction = state.modelDownload ? clampedFraction(state.modelDownload->fractionCompleted) : 0;
    std::string size = byteCountText(model.sizeBytes);
    if (state.modelDownload)
        size = byteCountText(saturatingCast<std::uint64_t>(static_cast<double>(model.sizeBytes) * fraction)) +
               " of " + size;
    return {centred("progress", Progress{"Downloading", fraction, 340}),
            centred("status", secondary(fmt::format("{} — {}", model.displayName, size)))};
}

} // namespace

HostSetupFlow::HostSetupFlow(const SettingsContext& context, Action onFinish)
    : context_(context),
      onFinish_(std::move(onFinish)),
      changes_(context.changes.subscribe([this] { followServices(); })) {
    context.launchAtLogin().refresh();
    const TranscriptionStateSnapshot& state = context.transcription.state();
    if (!state.model.isInstalled && !state.modelDownload)
        context.perform(dictation_action::DownloadModel{state.model.id});
}

HostSetupScreen HostSetupFlow::screen() {
    switch (*step_) {
    case Step::welcome:
        return welcomeScreen();
    case Step::accessibility:
        return accessibilityScreen();
    case Step::pair:
        return pairScreen();
    case Step::dictation:
        break;
    }
    return dictationScreen();
}

HostSetupScreen HostSetupFlow::welcomeScreen() {
    return {.symbol = "macbook.and.iphone",
            .title = "VELK Zarn Host",
            .message = "This app lets your iPhone drive the coding agents on this Mac.",
            .content = {feature("menubar.arrow.up.rectangle", "Runs quietly",
                                "Lives in the menu bar and can start with your Mac."),
                        feature("wifi", "Stays on your network",
                                "Your iPhone connects directly. Nothing leaves the two devices."),
                        openAtLoginRow(context_)},
            .primary = Button{"Continue", [this] { step_ = Step::accessibility; }}};
}

HostSetupScreen HostSetupFlow::accessibilityScreen() {
    HostSetupScreen screen{
        "Step 1 of 3", "lock.shield", "Allow control\nof your Mac",
        "macOS asks permission before any app can press keys or move windows. Without it, VELK "
        "Zarn can still switch apps and change volume."};
    const Action next = [this] { step_ = Step::pair; };
    if (context_.server.permissions().accessibilityGranted) {
        screen.content = {{"granted", {Spacer{}, Symbol{"checkmark"}, grantText(true), Spacer{}}}};
        screen.primary = {"Continue", next};
    } else {
        screen.primary = {"Open System Settings",
                          [this] { openPrivacySettings(context_, PrivacySettingsPane::accessibility); }};
        screen.secondary = {"Skip for Now", next};
    }
    return screen;
}

HostSetupScreen HostSetupFlow::pairScreen() const {
    return {.stepLabel = "Step 2 of 3",
            .symbol = "iphone.gen3.radiowaves.left.and.right",
            .title = "Pair your iPhone",
            .message = "Open VELK Zarn on your iPhone, pick this Mac, then type this code.",
            .content = pairingRows(context_.server),
            .secondary = Button{"Do This Later", onFinish_}};
}

HostSetupScreen HostSetupFlow::dictationScreen() const {
    HostSetupScreen screen{"Step 3 of 3", "waveform", "Speech model",
                           "VELK Zarn transcribes on this Mac, so what you say never leaves it."};
    const TranscriptionStateSnapshot& state = context_.transcription.state();
    if (state.modelDownload && state.modelDownload->failure) {
        screen.content = {centred("failure", warning(*state.modelDownload->failure))};
        screen.primary = {"Try Again", [this, id = state.model.id] {
                              context_.perform(dictation_action::DownloadModel{id});
                          }};
        screen.secondary = {"Set Up Later", onFinish_};
    } else {
        screen.content = downloadRows(state);
        screen.secondary = {"Finish in the Background", onFinish_};
    }
    return screen;
}

void HostSetupFlow::followServices() {
    const std::ptrdiff_t count = connectedCount();
    if (std::exchange(connectedCount_, count) != count && count > 0 && *step_ == Step::pair)
        step_ = Step::dictation;
    if (*step_ == Step::dictation && context_.transcription.state().model.isInstalled)
        onFinish_();
}

std::ptrdiff_t HostSetupFlow::connectedCount() const {
    return std::ranges::count_if(context_.server.pairedControllers(), &PairedController::isConnected);
}

} // namespace velk
