#pragma once

#include "VELK_Zarn_Host/ui/model/settings_context.hpp"

namespace velk {

enum class PrivacySettingsPane { accessibility, microphone, screenRecording };

/// Reads the permissions again and opens the pane. On a desktop without one, it says what is missing.
void openPrivacySettings(const SettingsContext& context, PrivacySettingsPane pane);

form::Text grantText(bool isGranted);
form::Row accessibilityRow(const SettingsContext& context);
form::Row microphonePermissionRow(const SettingsContext& context, std::string title);

} // namespace velk
