#include "base/json.hpp"
#include "base/text.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cmath>

namespace velk {
namespace {

/// Builds a `Json` from the events of nlohmann's parser, which does not recurse.
class Builder final : public nlohmann::json::json_sax_t {
public:
    Json root;
    std::string failure;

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
        return (*open_.back()->object())[std::move(key_)];
    }

    bool add(Json value) {
        nextSlot() = std::move(value);
        return true;
    }

    bool open(Json container) {
        if (open_.size() == Json::maximumDepth) {
            failure = "The JSON is nested too deeply";
            return false;
        }
        open_.push_back(&(nextSlot() = std::move(container)));
        return true;
    }

    bool close() {
        open_.pop_back();
        return true;
    }

    std::vector<Json*> open_;
    std::string key_;
};

bool build(Builder& builder, std::string_view text) {
    // The parser takes a NUL for the end of the input and would ignore the rest.
    if (text.find('\0') != std::string_view::npos) {
        builder.failure = "The data is not valid JSON: it holds a NUL byte";
        return false;
    }
    return nlohmann::json::sax_parse(text, &builder);
}

class Writer {
public:
    explicit Writer(const JsonOptions& options) : options_(options) {}

    std::string output;

    void write(const Json& value) {
        if (const auto text = value.stringView())
            writeString(*text);
        else if (const auto* object = value.object())
            writeContainer('{', *object, '}');
        else if (const auto* array = value.array())
            writeContainer('[', *array, ']');
        else if (const auto flag = value.boolean())
            output += *flag ? "true" : "false";
        else if (const auto integer = value.integer())
            output += fmt::to_string(*integer);
        else if (const auto large = value.unsignedInteger())
            output += fmt::to_string(*large);
        else if (const auto number = value.number())
            writeDouble(*number);
        else
            output += "null";
    }

private:
    void write(const Json::Object::value_type& member) {
        writeString(member.first);
        output += options_.pretty ? ": " : ":";
        write(member.second);
    }

    void writeContainer(char opening, const auto& items, char closing) {
        output += opening;
        ++depth_;
        std::string_view separator;
        for (const auto& item : items) {
            output += std::exchange(separator, ",");
            breakLine();
            write(item);
        }
        --depth_;
        if (!items.empty())
            breakLine();
        output += closing;
    }

    void breakLine() {
        if (options_.pretty)
            output.append("\n").append(2 * depth_, ' ');
    }

    void writeDouble(double number) {
        if (!std::isfinite(number))
            throw JsonError(JsonError::Kind::invalidValue,
                            "JSON has no form for a number that is not finite");
        output += fmt::to_string(number);
    }

    void writeString(std::string_view string) {
        if (!text::isValidUTF8(string))
            return writeString(text::sanitized(string));

        output += '"';
        std::size_t written = 0;
        for (std::size_t index = 0; index < string.size(); ++index) {
            const auto byte = static_cast<unsigned char>(string[index]);
            if (byte >= 0x20 && byte != '"' && byte != '\\' && (byte != '/' || !options_.escapeSlashes))
                continue;
            output += string.substr(written, index - written);
            writeEscape(string[index]);
            written = index + 1;
        }
        output.append(string.substr(written)) += '"';
    }

    void writeEscape(char byte) {
        constexpr std::string_view bytes = "/\"\\\n\r\t\b\f";
        constexpr std::string_view letters = "/\"\\nrtbf";
        if (const auto index = bytes.find(byte); index != bytes.npos)
            output += {'\\', letters[index]};
        else
            output += fmt::format("\\u{:04x}", static_cast<int>(byte));
    }

    JsonOptions options_;
    std::size_t depth_ = 0;
};

} // namespace

Json Json::parse(std::string_view text) {
    Builder builder;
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
    Writer writer(options);
    writer.write(*this);
    return std::move(writer.output);
}

} // namespace velk
