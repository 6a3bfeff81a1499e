#include "connectivity/relay/session/session_message.hpp"

#include "base/codec.hpp"

#include <plist/plist.h>

#include <memory>

namespace velk {
namespace {

using Node = std::unique_ptr<void, decltype(&plist_free)>;

[[noreturn]] void failDecoding() {
    throw Error("Remote message could not be read");
}

void write(plist_t dictionary, const char* key, RemoteSessionMessageKind kind) {
    plist_dict_set_item(dictionary, key, plist_new_string(std::string(rawValue(kind)).c_str()));
}

void write(plist_t dictionary, const char* key, const UUID& id) {
    plist_dict_set_item(dictionary, key, plist_new_string(id.string().c_str()));
}

// libplist writes a value with the top bit set in eight bytes, which the format reads as signed.
void write(plist_t dictionary, const char* key, std::int64_t value) {
    plist_dict_set_item(dictionary, key, plist_new_uint(static_cast<std::uint64_t>(value)));
}

void write(plist_t dictionary, const char* key, const Bytes& bytes) {
    plist_dict_set_item(dictionary, key,
                        plist_new_data(bytes.empty() ? "" : asText(bytes).data(), bytes.size()));
}

template <typename T>
void write(plist_t dictionary, const char* key, const std::optional<T>& value) {
    if (value)
        write(dictionary, key, *value);
}

template <typename T>
T required(std::optional<T> value) {
    if (!value)
        failDecoding();
    return *value;
}

/// The contents of a node of that type.
std::string_view contents(plist_t node, plist_type type, const char* (*access)(plist_t, std::uint64_t*)) {
    if (!node || plist_get_node_type(node) != type)
        failDecoding();
    std::uint64_t length = 0;
    const char* start = access(node, &length);
    return {start, length};
}

void read(plist_t node, RemoteSessionMessageKind& kind) {
    kind =
        required(fromRawValue<RemoteSessionMessageKind>(contents(node, PLIST_STRING, plist_get_string_ptr)));
}

void read(plist_t node, UUID& id) {
    id = required(UUID::parse(contents(node, PLIST_STRING, plist_get_string_ptr)));
}

void read(plist_t node, Bytes& bytes) {
    bytes = toBytes(contents(node, PLIST_DATA, plist_get_data_ptr));
}

void read(plist_t node, std::int64_t& value) {
    if (plist_get_node_type(node) != PLIST_UINT)
        failDecoding();
    std::uint64_t bits = 0;
    plist_get_uint_val(node, &bits);
    value = static_cast<std::int64_t>(bits);
}

template <typename T>
void read(plist_t node, std::optional<T>& value) {
    if (node)
        read(node, value.emplace());
}

/// Calls `visit` with the key and the value of each field.
void forEachField(auto& message, auto visit) {
    const coding::Field* field = coding::fieldsOf<RemoteSessionMessage>.data();
    message.visitFields([&](auto&... values) { (visit(std::string((field++)->key).c_str(), values), ...); });
}

} // namespace

Bytes RemoteSessionMessage::encode() const {
    const Node dictionary(plist_new_dict(), plist_free);
    forEachField(*this, [&](const char* key, const auto& value) { write(dictionary.get(), key, value); });

    char* encoded = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(dictionary.get(), &encoded, &length);
    const std::unique_ptr<char, decltype(&plist_to_bin_free)> owned(encoded, plist_to_bin_free);
    return toBytes({encoded, length});
}

RemoteSessionMessage RemoteSessionMessage::decode(ByteView propertyList) {
    plist_t root = nullptr;
    plist_from_memory(reinterpret_cast<const char*>(propertyList.data()),
                      static_cast<std::uint32_t>(propertyList.size()), &root);
    const Node dictionary(root, plist_free);
    if (!root || plist_get_node_type(root) != PLIST_DICT)
        failDecoding();

    RemoteSessionMessage message;
    forEachField(message, [&](const char* key, auto& value) { read(plist_dict_get_item(root, key), value); });
    return message;
}

} // namespace velk
