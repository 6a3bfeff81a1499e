#include "VELK_Zarn_Host/ui/model/formatting.hpp"
#include "VELK_Zarn_Host/ui/model/pages/pages.hpp"
#include "VELK_Zarn_Host/ui/model/privacy_settings.hpp"

#include <fmt/core.h>

namespace velk {
namespace {

using namespace form;
using namespace dictation_action;
using State = TranscriptionStateSnapshot;

/// In the order of `TranscriptionPhase`.
constexpr const char* phaseWords[] = {
    "Unavailable", "Model not installed", "Idle", "Recording", "Transcribing", "Ready", "Failed"};

Row enginePicker(const SettingsContext& context, const State& state) {
    Picker picker{.label = "Engine",
                  .selectedID = std::string(rawValue(state.provider)),
                  .choose = [&](const std::string& id) {
                      context.perform(SelectEngine{fromRawValue<TranscriptionProviderID>(id).value()});
                  }};
    for (const TranscriptionProviderDescriptor& provider : state.providers)
        picker.options.push_back(
            {std::string(rawValue(provider.id)), provider.displayName, provider.isAvailable});
    return choice(picker);
}

template <typename Selection>
Row pickerOf(const SettingsContext& context, std::string label, const auto& entries, std::string selectedID) {
    Picker picker{.label = std::move(label),
                  .selectedID = std::move(selectedID),
                  .choose = [&](const std::string& id) { context.perform(Selection{id}); }};
    for (const auto& entry : entries)
        picker.options.push_back({entry.id, entry.displayName});
    return choice(picker);
}

Row modelStatusRow(const SettingsContext& context, const State& state) {
    const std::string& id = state.model.id;
    const auto& download = state.modelDownload;
    if (download && download->modelID == id && !download->failure) {
        const double fraction = clampedFraction(download->fractionCompleted);
        return labelled("Downloading", {Progress{"Downloading", fraction},
                                        secondary(fmt::format("{:.0f}%", fraction * 100))});
    }
    const auto* entry = findBy(state.modelCatalog, &TranscriptionModelDescriptor::id, id);
    if (entry && entry->isInstalled) {
        return labelled("Installed", {secondary("Yes"),
                                      Button{"Remove", [&context, id] { context.perform(RemoveModel{id}); },
                                             Button::Role::destructive}});
    }
    return labelled("Installed",
                    {warning(download ? download->failure.value_or("No") : "No"),
                     Button{"Download", [&context, id] { context.perform(DownloadModel{id}); }}});
}

Section engineSection(const SettingsContext& context, const State& state) {
    Section section{"engine", "Engine", {enginePicker(context, state)}};
    if (state.provider == TranscriptionProviderID::localWhisper) {
        Row model = pickerOf<SelectModel>(context, "Model", state.modelCatalog, state.model.id);
        std::get<Text>(model.items.front()).caption = state.model.detail;
        section.rows.insert(section.rows.end(),
                            {model, labelled("Download Size", byteCountText(state.model.sizeBytes)),
                             modelStatusRow(context, state)});
    }
    if (const auto* provider = findBy(state.providers, &TranscriptionProviderDescriptor::id, state.provider))
        section.footer = caption(provider->detail);
    return section;
}

Section inputSection(const SettingsContext& context, const State& state) {
    return {
        "input",
        "Input",
        {state.inputDevices.empty()
             ? labelled("Microphone", state.activeInputDeviceName.value_or("System default"))
             : pickerOf<SelectInput>(context, "Microphone", state.inputDevices, state.selectedInputDeviceID),
         microphonePermissionRow(context, "Permission")}};
}

} // namespace

Form dictationPage(const SettingsContext& context) {
    const State& state = context.transcription.state();
    const Section status{.id = "status",
                         .rows = {labelled("Status", phaseWords[static_cast<std::size_t>(state.phase)])},
                         .footer = caption(state.detail)};
    Form page{"Dictation", {status, engineSection(context, state), inputSection(context, state)}};
    if (const std::string pending = state.pendingText.value_or(""); !pending.empty())
        page.sections.push_back(
            {"transcript", "Transcript", {leading("text", Text{.text = pending, .isSelectable = true})}});
    return page;
}

} // namespace velk
