#include "platform/linux/autostart_entry.hpp"

#include "base/text.hpp"

#include <fmt/core.h>

namespace velk {
namespace {

std::string escapedValue(std::string_view value) {
    return text::replacing(text::replacing(value, "\\", "\\\\"), "\n", "\\n");
}

std::string quotedArgument(std::string_view argument) {
    std::string quoted = "\"";
    for (const char character : argument) {
        if (contains(std::string_view("\"`$\\"), character))
            quoted += '\\';
        else if (character == '%')
            quoted += '%';
        quoted += character;
    }
    return quoted + '"';
}

/// Desktops switch an entry off by adding a line to it.
bool switchesOff(std::string_view line) {
    const std::string setting = text::join(text::words(line), "");
    return setting == "Hidden=true" || setting == "X-GNOME-Autostart-enabled=false";
}

} // namespace

AutostartEntry::AutostartEntry(const AppInfo& info, const Paths& paths, const Path& program)
    : file_(paths.configuration / "autostart" / (info.identifier() + ".desktop")),
      contents_(fmt::format("[Desktop Entry]\nType=Application\nName={}\nIcon={}\nExec={}\n",
                            escapedValue(info.name()), escapedValue(info.identifier()),
                            escapedValue(quotedArgument(program.native())))) {}

LoginItem::Status AutostartEntry::status() const {
    try {
        const auto entry = readFileIfPresent(file_);
        if (entry && std::ranges::none_of(text::split(*entry, '\n'), switchesOff))
            return Status::enabled;
    } catch (const FileError&) {
        // The desktop cannot read it either.
    }
    return Status::notRegistered;
}

void AutostartEntry::setRegistered(bool isRegistered) {
    if (isRegistered)
        return writeFileAtomically(file_, contents_);
    std::error_code failure;
    std::filesystem::remove(file_, failure);
    if (failure)
        throw FileError("remove", file_, static_cast<std::errc>(failure.value()));
}

} // namespace velk
