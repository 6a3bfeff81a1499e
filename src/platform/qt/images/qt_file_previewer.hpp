#pragma once

#include "platform/file_previewer.hpp"

namespace velk {

FilePreviewer qtFilePreviewer();

} // namespace velk
