#include "connectivity/relay/session/session_message.hpp"

#include "base/codec.hpp"
#include "wire/limits.hpp"

#include <plist/plist.h>

#include <algorithm>
#include <memory>

namespace velk {
namespace {

using Node = std::unique_ptr<void, decltype(&plist_free)>;

[[noreturn]] void failDecoding() {
    throw Error("Remote message could not be read");
}

using ControllerWireLimits::maximumPropertyListObjects;

/// Refuses a binary property list whose top object would build more than `maximumPropertyListObjects`,
/// counting every reference, before the reader sees it. What the walk cannot follow is refused too: the
/// reader could not build it either.
class BinaryShape {
public:
    explicit BinaryShape(ByteView list) : list_(list) {}

    bool fits() {
        constexpr std::size_t trailerSize = 32;
        constexpr std::size_t headerSize = 8;
        if (list_.size() < headerSize + trailerSize)
            return false;
        const ByteView trailer = list_.last(trailerSize);
        offsetSize_ = trailer[6];
        referenceSize_ = trailer[7];
        objectCount_ = readBigEndian<std::uint64_t>(trailer.subspan(8));
        const auto top = readBigEndian<std::uint64_t>(trailer.subspan(16));
        tableStart_ = readBigEndian<std::uint64_t>(trailer.subspan(24));
        const std::size_t tableEnd = list_.size() - trailerSize;
        if (offsetSize_ < 1 || offsetSize_ > 8 || referenceSize_ < 1 || referenceSize_ > 8 ||
            tableStart_ > tableEnd || objectCount_ > (tableEnd - tableStart_) / offsetSize_)
            return false;
        return top < objectCount_ && visit(top);
    }

private:
    /// Whether the object and everything it refers to fit what is left of the budget.
    bool visit(std::uint64_t index) {
        if (++built_ > maximumPropertyListObjects)
            return false;
        const auto offset = integer(tableStart_ + index * offsetSize_, offsetSize_);
        if (!offset || *offset >= tableStart_)
            return false;
        const std::uint8_t marker = list_[*offset];
        const int type = marker >> 4;
        constexpr int array = 0xA;
        constexpr int orderedSet = 0xB;
        constexpr int set = 0xC;
        constexpr int dictionary = 0xD;
        if (type != array && type != orderedSet && type != set && type != dictionary)
            return true;
        std::uint64_t position = *offset + 1;
        std::optional<std::uint64_t> count = marker & 0xF;
        if (*count == 0xF) {
            // The count follows as an integer object of 2^n bytes.
            const std::uint8_t sizeMarker = position < tableStart_ ? list_[position] : 0;
            if (sizeMarker >> 4 != 1 || (sizeMarker & 0xF) > 3)
                return false;
            const std::size_t size = std::size_t{1} << (sizeMarker & 0xF);
            count = integer(position + 1, size);
            position += 1 + size;
        }
        if (!count || *count > tableStart_)
            return false;
        const std::uint64_t references = type == dictionary ? 2 * *count : *count;
        for (std::uint64_t reference = 0; reference < references; ++reference) {
            const auto target = integer(position + reference * referenceSize_, referenceSize_);
            if (!target || *target >= objectCount_ || !visit(*target))
                return false;
        }
        return true;
    }

    /// The big-endian integer of that size at that place, if it lies before the offset table.
    std::optional<std::uint64_t> integer(std::uint64_t position, std::size_t size) const {
        if (position > list_.size() || size > list_.size() - position)
            return std::nullopt;
        std::uint64_t value = 0;
        for (const std::uint8_t byte : list_.subspan(position, size))
            value = value << 8 | byte;
        return value;
    }

    ByteView list_;
    std::size_t offsetSize_ = 0;
    std::size_t referenceSize_ = 0;
    std::uint64_t objectCount_ = 0;
    std::uint64_t tableStart_ = 0;
    std::size_t built_ = 0;
};

/// The text form has at least one tag for each object it builds.
bool fitsAsText(ByteView list) {
    constexpr std::size_t prologueTags = 4;
    return static_cast<std::size_t>(std::ranges::count(list, '<')) <=
           2 * maximumPropertyListObjects + prologueTags;
}

bool isBinary(ByteView list) {
    constexpr std::string_view binaryMagic = "bplist";
    return asText(list).starts_with(binaryMagic);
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
    // The reader is chosen here, by the same test as the walk: one that chose for itself could take a list
    // for a form that the walk does not bound.
    const bool binary = isBinary(propertyList);
    if (!(binary ? BinaryShape(propertyList).fits() : fitsAsText(propertyList)))
        failDecoding();
    plist_t root = nullptr;
    (binary ? plist_from_bin : plist_from_xml)(reinterpret_cast<const char*>(propertyList.data()),
                                               static_cast<std::uint32_t>(propertyList.size()), &root);
    const Node dictionary(root, plist_free);
    if (!root || plist_get_node_type(root) != PLIST_DICT)
        failDecoding();

    RemoteSessionMessage message;
    forEachField(message, [&](const char* key, auto& value) { read(plist_dict_get_item(root, key), value); });
    return message;
}

} // namespace velk
