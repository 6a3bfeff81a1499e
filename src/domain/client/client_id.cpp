#include "domain/client/client_id.hpp"

#include "base/text.hpp"
#include "base/utility.hpp"

namespace velk {
namespace {

struct BuiltIn {
    std::string_view id, displayName, subtitle, symbol;
};

constexpr std::array<BuiltIn, 4> builtIns{{
    {"mac", "Mac", "Connected Mac controls", "desktopcomputer"},
    {"codex", "Codex", "Codex Zarn parity", "apple.terminal"},
    {"claude", "Claude", "Claude Desktop tasks", "asterisk"},
    {"cursor", "Cursor", "Cursor agent tasks", "cursorarrow"},
}};

const BuiltIn* builtIn(const ClientID& id) {
    return findBy(builtIns, &BuiltIn::id, id.rawValue);
}

ClientID stepped(const ClientID& id, std::size_t steps) {
    const BuiltIn* row = builtIn(id);
    const std::size_t position = row ? row - builtIns.data() : 0;
    return {std::string(builtIns[(position + steps) % builtIns.size()].id)};
}

} // namespace

std::string ClientID::displayName() const {
    if (const BuiltIn* row = builtIn(*this))
        return std::string(row->displayName);
    const auto pieces = text::split(rawValue, '.');
    return pieces.empty() ? rawValue : text::capitalized(pieces.back());
}

std::string ClientID::subtitle() const {
    const BuiltIn* row = builtIn(*this);
    return std::string(row ? row->subtitle : "Host-provided client");
}

std::string ClientID::symbol() const {
    const BuiltIn* row = builtIn(*this);
    return std::string(row ? row->symbol : "app.dashed");
}

ClientID ClientID::next() const {
    return stepped(*this, 1);
}

ClientID ClientID::previous() const {
    return stepped(*this, builtIns.size() - 1);
}

} // namespace velk
