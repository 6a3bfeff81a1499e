#pragma once

#include "VELK_Zarn_Host/clients/claude/window/elements.hpp"

namespace velk::claude {

/// Absent unless the element is a page with an address.
std::optional<std::string> urlAttribute(const Element& element);

std::optional<std::string> sessionIDFromURL(std::string_view url);
bool isNewChatURL(std::string_view url);

} // namespace velk::claude
