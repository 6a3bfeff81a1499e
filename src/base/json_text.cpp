#include "base/json_writer.hpp"
#include "base/text.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>

namespace velk {
namespace {

/// Builds a `Json` from the events of nlohmann's parser, which does not recurse.
class Builder final : public nlohmann::json::json_sax_t {
public:
    Json root;
    std::string failure;

    /// Leaves out the member that these keys lead to from the top.
    explicit Builder(std::span<const std::string_view> leftOut = {}) : leftOut_(leftOut) {}

    std::span<const std::string_view> leftOut() const { return leftOut_; }
    /// Whether the next value would be left out, so that its text need only be checked.
    bool leavesOutNext() const { return skipping_ > 0 || (isOnPath_ && matched_ + 1 == leftOut_.size()); }

    bool null() override { return add(nullptr); }
    bool boolean(bool value) override { return add(value); }
    bool number_integer(std::int64_t value) override { return add(value); }
    bool number_unsigned(std::uint64_t value) override { return add(value); }
    bool number_float(double value, const std::string&) override { return add(value); }
    bool string(std::string& value) override { return add(std::move(value)); }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return open(Json::Object{}); }
    bool start_array(std::size_t) override { return open(Json::Array{}); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    bool key(std::string& name) override {
        if (skipping_ == 0 && matched_ + 1 == open_.size() && matched_ < leftOut_.size() &&
            name == leftOut_[matched_])
            isOnPath_ = true;
        key_ = std::move(name);
        return true;
    }

    // The parser's own message quotes the input, which may be a secret.
    bool parse_error(std::size_t position, const std::string&, const nlohmann::json::exception&) override {
        failure = fmt::format("The data is not valid JSON near byte {}", position);
        return false;
    }

private:
    Json& nextSlot() {
        if (open_.empty())
            return root;
        if (Json::Array* array = open_.back()->array())
            return array->emplace_back();
        // A hint at the end costs nothing when the keys come in order, as this program writes them.
        Json::Object& object = *open_.back()->object();
        return object.try_emplace(object.end(), std::move(key_))->second;
    }

    /// Whether the next value is the one left out, which `skipping_` then follows to its end.
    bool isLeftOut(bool isContainer) {
        if (skipping_ > 0)
            return true;
        if (!std::exchange(isOnPath_, false))
            return false;
        if (matched_ + 1 == leftOut_.size())
            return true;
        matched_ += isContainer ? 1 : 0;
        return false;
    }

    bool count() {
        if (++values_ <= JsonLimits::maximumValues)
            return true;
        failure = fmt::format("The JSON holds more than {} values", JsonLimits::maximumValues);
        return false;
    }

    bool add(Json value) {
        if (isLeftOut(false))
            return true;
        if (!count())
            return false;
        nextSlot() = std::move(value);
        return true;
    }

    bool open(Json container) {
        // Within what is left out too: the quick parser recurses once per level.
        if (open_.size() + skipping_ == JsonLimits::maximumDepth) {
            failure = "The JSON is nested too deeply";
            return false;
        }
        if (isLeftOut(true)) {
            ++skipping_;
            return true;
        }
        if (!count())
            return false;
        open_.push_back(&(nextSlot() = std::move(container)));
        return true;
    }

    bool close() {
        if (skipping_ > 0) {
            --skipping_;
            return true;
        }
        open_.pop_back();
        matched_ = std::min(matched_, open_.empty() ? 0 : open_.size() - 1);
        return true;
    }

    std::vector<Json*> open_;
    std::string key_;
    std::span<const std::string_view> leftOut_;
    /// How many of the open containers lie on the path to the member left out.
    std::size_t matched_ = 0;
    bool isOnPath_ = false;
    /// The depth within the value left out.
    std::size_t skipping_ = 0;
    std::size_t values_ = 0;
};

/// The common case, several times as fast as nlohmann's parser: it gives up on anything unusual (a fault,
/// "\\u", a number out of range, great depth), and leaves that to the other parser, which also words the
/// fault.
class QuickParser {
public:
    QuickParser(Builder& builder, std::string_view text)
        : builder_(builder), next_(text.data()), end_(text.data() + text.size()) {}

    bool parse() {
        for (;;) {
            if (!value())
                return false;
            // After a value: the rest of its containers, the next member or element, or the end.
            for (;;) {
                skipSpace();
                if (containers_.empty())
                    return next_ == end_;
                if (next_ == end_)
                    return false;
                const char closing = containers_.back() ? '}' : ']';
                if (*next_ == closing) {
                    ++next_;
                    const bool isObject = containers_.back();
                    containers_.pop_back();
                    isObject ? builder_.end_object() : builder_.end_array();
                    continue;
                }
                if (*next_++ != ',' || (containers_.back() && !member()))
                    return false;
                break;
            }
        }
    }

private:
    bool value() {
        skipSpace();
        if (next_ == end_)
            return false;
        switch (*next_) {
        case '{':
            return open(true);
        case '[':
            return open(false);
        case '"': {
            std::string text;
            return string(builder_.leavesOutNext() ? nullptr : &text) && builder_.string(text);
        }
        case 't':
            return literal("true") && builder_.boolean(true);
        case 'f':
            return literal("false") && builder_.boolean(false);
        case 'n':
            return literal("null") && builder_.null();
        default:
            return number();
        }
    }

    /// An object or array, up to its first value; an empty one whole.
    bool open(bool isObject) {
        ++next_;
        if (!(isObject ? builder_.start_object(0) : builder_.start_array(0)))
            return false;
        skipSpace();
        if (next_ != end_ && *next_ == (isObject ? '}' : ']')) {
            ++next_;
            return isObject ? builder_.end_object() : builder_.end_array();
        }
        containers_.push_back(isObject);
        return (!isObject || member()) && value();
    }

    /// A key and its colon.
    bool member() {
        skipSpace();
        std::string name;
        if (next_ == end_ || *next_ != '"' || !string(&name))
            return false;
        builder_.key(name);
        skipSpace();
        if (next_ == end_ || *next_ != ':')
            return false;
        ++next_;
        return true;
    }

    /// Reads a string into `text`, or only checks it where there is none.
    bool string(std::string* text) {
        const char* const first = ++next_;
        const char* start = first;
        bool isASCII = true;
        for (; next_ != end_; ++next_) {
            const auto byte = static_cast<unsigned char>(*next_);
            if (byte == '"')
                break;
            if (byte < 0x20)
                return false;
            isASCII &= byte < 0x80;
            if (byte != '\\')
                continue;
            constexpr std::string_view escapes = "\"\\/bfnrt";
            constexpr std::string_view bytes = "\"\\/\b\f\n\r\t";
            const char* const escape = next_++;
            const auto index = next_ == end_ ? escapes.npos : escapes.find(*next_);
            if (index == escapes.npos)
                return false;
            if (text) {
                text->append(start, escape);
                *text += bytes[index];
            }
            start = next_ + 1;
        }
        if (next_ == end_)
            return false;
        if (text)
            text->append(start, next_);
        // Escapes are ASCII, so they leave the raw text's UTF-8 as it is.
        const std::string_view raw(first, next_++);
        return isASCII || text::isValidUTF8(raw);
    }

    bool literal(std::string_view word) {
        if (std::string_view(next_, end_).substr(0, word.size()) != word)
            return false;
        next_ += word.size();
        return true;
    }

    bool number() {
        const char* start = next_;
        const bool isNegative = next_ != end_ && *next_ == '-';
        next_ += isNegative ? 1 : 0;
        if (next_ != end_ && *next_ == '0')
            ++next_;
        else if (!digits())
            return false;
        bool isIntegral = true;
        if (next_ != end_ && *next_ == '.') {
            ++next_;
            isIntegral = false;
            if (!digits())
                return false;
        }
        if (next_ != end_ && (*next_ == 'e' || *next_ == 'E')) {
            ++next_;
            isIntegral = false;
            if (next_ != end_ && (*next_ == '+' || *next_ == '-'))
                ++next_;
            if (!digits())
                return false;
        }
        if (isIntegral && isNegative) {
            std::int64_t integer = 0;
            return std::from_chars(start, next_, integer).ec == std::errc{} &&
                   builder_.number_integer(integer);
        }
        if (isIntegral) {
            std::uint64_t integer = 0;
            return std::from_chars(start, next_, integer).ec == std::errc{} &&
                   builder_.number_unsigned(integer);
        }
        double number = 0;
        return std::from_chars(start, next_, number).ec == std::errc{} && std::isfinite(number) &&
               builder_.number_float(number, {});
    }

    bool digits() {
        const char* start = next_;
        while (next_ != end_ && *next_ >= '0' && *next_ <= '9')
            ++next_;
        return next_ != start;
    }

    void skipSpace() {
        while (next_ != end_ && (*next_ == ' ' || *next_ == '\n' || *next_ == '\r' || *next_ == '\t'))
            ++next_;
    }

    Builder& builder_;
    const char* next_;
    const char* end_;
    /// For each open container, whether it is an object.
    std::vector<bool> containers_;
};

bool build(Builder& builder, std::string_view text) {
    // The parser takes a NUL for the end of the input and would ignore the rest.
    if (text.find('\0') != std::string_view::npos) {
        builder.failure = "The data is not valid JSON: it holds a NUL byte";
        return false;
    }
    {
        Builder quick(builder.leftOut());
        if (QuickParser(quick, text).parse()) {
            builder.root = std::move(quick.root);
            return true;
        }
        // A bound that the other parser would meet again.
        if (!quick.failure.empty()) {
            builder.failure = std::move(quick.failure);
            return false;
        }
        // What the quick parser built goes before the other parser builds it all again.
    }
    return nlohmann::json::sax_parse(text, &builder);
}

} // namespace

JsonWriter::JsonWriter(const JsonOptions& options) : options_(options) {}

void JsonWriter::value(const Json& value) {
    if (const auto text = value.stringView())
        return string(*text);
    if (const auto* object = value.object()) {
        beginObject();
        for (const auto& [name, member] : *object) {
            key(name);
            this->value(member);
        }
        return endObject();
    }
    if (const auto* array = value.array()) {
        beginArray();
        for (const Json& element : *array)
            this->value(element);
        return endArray();
    }
    beginValue();
    if (const auto flag = value.boolean())
        output_ += *flag ? "true" : "false";
    else if (const auto integer = value.integer())
        output_ += fmt::to_string(*integer);
    else if (const auto large = value.unsignedInteger())
        output_ += fmt::to_string(*large);
    else if (const auto number = value.number())
        writeDouble(*number);
    else
        output_ += "null";
}

void JsonWriter::encoded(std::string_view text) {
    beginValue();
    output_ += text;
}

void JsonWriter::string(std::string_view text) {
    beginValue();
    writeString(text);
}

void JsonWriter::beginObject() {
    open('{');
}

void JsonWriter::key(std::string_view name) {
    beginValue();
    writeString(name);
    output_ += options_.pretty ? ": " : ":";
    isAfterKey_ = true;
}

void JsonWriter::endObject() {
    close('}');
}

void JsonWriter::beginArray() {
    open('[');
}

void JsonWriter::endArray() {
    close(']');
}

void JsonWriter::beginValue() {
    if (std::exchange(isAfterKey_, false) || containers_.empty())
        return;
    if (containers_.back())
        output_ += ',';
    containers_.back() = true;
    breakLine();
}

void JsonWriter::open(char opening) {
    beginValue();
    output_ += opening;
    containers_.push_back(false);
}

void JsonWriter::close(char closing) {
    const bool hasItems = containers_.back();
    containers_.pop_back();
    if (hasItems)
        breakLine();
    output_ += closing;
}

void JsonWriter::breakLine() {
    if (options_.pretty)
        output_.append("\n").append(2 * containers_.size(), ' ');
}

void JsonWriter::writeDouble(double number) {
    if (!std::isfinite(number))
        throw JsonError(JsonError::Kind::invalidValue, "JSON has no form for a number that is not finite");
    output_ += fmt::to_string(number);
}

void JsonWriter::writeString(std::string_view text) {
    if (!text::isValidUTF8(text))
        return writeString(text::sanitized(text));

    output_ += '"';
    std::size_t written = 0;
    for (std::size_t index = 0; index < text.size(); ++index) {
        const auto byte = static_cast<unsigned char>(text[index]);
        if (byte >= 0x20 && byte != '"' && byte != '\\' && (byte != '/' || !options_.escapeSlashes))
            continue;
        output_ += text.substr(written, index - written);
        writeEscape(text[index]);
        written = index + 1;
    }
    output_.append(text.substr(written)) += '"';
}

void JsonWriter::writeEscape(char byte) {
    constexpr std::string_view bytes = "/\"\\\n\r\t\b\f";
    constexpr std::string_view letters = "/\"\\nrtbf";
    if (const auto index = bytes.find(byte); index != bytes.npos)
        output_ += {'\\', letters[index]};
    else
        output_ += fmt::format("\\u{:04x}", static_cast<int>(byte));
}

Json Json::parse(std::string_view text) {
    return parse(text, {});
}

Json Json::parse(std::string_view text, std::span<const std::string_view> leftOut) {
    Builder builder(leftOut);
    if (!build(builder, text))
        throw JsonError(JsonError::Kind::dataCorrupted, builder.failure);
    return std::move(builder.root);
}

std::optional<Json> Json::tryParse(std::string_view text) {
    Builder builder;
    if (!build(builder, text))
        return std::nullopt;
    return std::move(builder.root);
}

std::string Json::dump(const JsonOptions& options) const {
    JsonWriter writer(options);
    writer.value(*this);
    return writer.take();
}

} // namespace velk
