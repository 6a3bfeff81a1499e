#pragma once

#include "base/describe.hpp"

#include <string>

namespace velk {

/// Names a client integration. Any text is an identifier; four are built in.
struct ClientID {
    std::string rawValue;

    static const ClientID mac, codex, claude, cursor;
    /// The built-in clients.
    static std::array<ClientID, 4> allCases() { return {mac, codex, claude, cursor}; }

    std::string displayName() const;
    std::string subtitle() const;
    std::string symbol() const;
    /// Steps through `allCases`, where a custom client counts as the first.
    ClientID next() const;
    ClientID previous() const;

    VELK_WRAPPER(ClientID);
};

inline const ClientID ClientID::mac{"mac"};
inline const ClientID ClientID::codex{"codex"};
inline const ClientID ClientID::claude{"claude"};
inline const ClientID ClientID::cursor{"cursor"};

} // namespace velk
