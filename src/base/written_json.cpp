#include "base/written_json.hpp"

#include "base/json.hpp"

#include <algorithm>

namespace velk {
namespace {

constexpr std::string_view space = " \t\r\n";

class Scanner {
public:
    explicit Scanner(std::string_view text) : text_(text) {
        if (text_.starts_with(byteOrderMark))
            next_ = byteOrderMark.size();
    }

    /// Steps into the container that the text holds, and says whether it has an item.
    bool open() {
        skipSpace();
        ++next_;
        skipSpace();
        return !isAt("}]");
    }
    /// After an item: steps over the comma, and says whether another item follows.
    bool next() {
        skipSpace();
        if (!isAt(","))
            return false;
        ++next_;
        return true;
    }
    std::string key() {
        const std::string_view written = value();
        skipSpace();
        ++next_; // The colon.
        return Json::parse(written).string().value_or("");
    }
    std::string_view value() {
        skipSpace();
        const std::size_t start = next_;
        if (isAt("\"")) {
            skipString();
        } else if (isAt("{[")) {
            std::size_t depth = 0;
            do {
                if (isAt("\"")) {
                    skipString();
                    continue;
                }
                depth = isAt("{[") ? depth + 1 : isAt("}]") ? depth - 1 : depth;
                ++next_;
            } while (depth > 0 && next_ < text_.size());
        } else {
            while (next_ < text_.size() && !isAt(",}]") && !isAt(space))
                ++next_;
        }
        return text_.substr(start, next_ - start);
    }

private:
    void skipSpace() {
        while (isAt(space))
            ++next_;
    }
    void skipString() {
        for (++next_; next_ < text_.size() && text_[next_] != '"'; ++next_) {
            if (text_[next_] == '\\')
                ++next_;
        }
        ++next_;
    }
    bool isAt(std::string_view bytes) const {
        return next_ < text_.size() && bytes.find(text_[next_]) != std::string_view::npos;
    }

    std::string_view text_;
    std::size_t next_ = 0;
};

} // namespace

std::map<std::string, std::string_view, std::less<>> writtenMembers(std::string_view object) {
    std::map<std::string, std::string_view, std::less<>> members;
    Scanner scanner(object);
    for (bool hasMember = scanner.open(); hasMember; hasMember = scanner.next()) {
        std::string key = scanner.key();
        members.insert_or_assign(std::move(key), scanner.value());
    }
    return members;
}

std::vector<std::string_view> writtenElements(std::string_view array) {
    std::vector<std::string_view> elements;
    Scanner scanner(array);
    for (bool hasElement = scanner.open(); hasElement; hasElement = scanner.next())
        elements.push_back(scanner.value());
    return elements;
}

bool readsAs(const std::map<std::string, std::string_view, std::less<>>& members, const Json& value) {
    const Json::Object* object = value.object();
    return object && object->size() == members.size() &&
           std::ranges::all_of(members, [&](const auto& member) {
               const Json* read = value.find(member.first);
               return read && Json::tryParse(member.second) == *read;
           });
}

bool readsAs(const std::vector<std::string_view>& elements, const Json& value) {
    const Json::Array* array = value.array();
    return array && array->size() == elements.size() &&
           std::ranges::equal(elements, *array, [](std::string_view written, const Json& read) {
               return Json::tryParse(written) == read;
           });
}

} // namespace velk
