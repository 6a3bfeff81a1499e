#pragma once

#include "VELK_Zarn_Host/clients/codex/window/keyboard_shortcut_error.hpp"
#include "base/describe.hpp"
#include "base/files.hpp"
#include "base/json.hpp"

namespace velk {

struct CodexKeybinding {
    std::string command;
    /// Absent when the user has unbound the command.
    std::optional<std::string> key;
    VELK_RECORD(CodexKeybinding, command, key);
};

/// The contents of "keybindings.json". It is the user's file: an entry is written back as it was written.
class CodexKeymap {
public:
    /// A missing or empty file is an empty keymap. Throws `invalidKeymap`.
    static CodexKeymap read(const Path& file);
    /// Unless another program has changed the file since it was read: then returns false, and the keymap is
    /// to be read again. Throws `FileError`.
    bool write(const Path& file) const;

    bool mentions(std::string_view command) const;
    /// The user's, else Codex's own defaults.
    std::vector<std::string> accelerators(std::string_view command) const;
    /// Those of every entry, and every default.
    std::vector<std::string> takenAccelerators() const;

    void add(const CodexKeybinding& binding);
    void remove(std::string_view command);

private:
    Json::Array entries_;
    /// The text of each entry as read; absent for one added since.
    std::vector<std::optional<std::string>> writtenEntries_;
    /// Absent when there was no file.
    std::optional<std::string> contents_;
};

} // namespace velk
