#pragma once

#include "base/json.hpp"

namespace velk {

/// Writes JSON text as it goes, just as `Json::dump` writes the same value; an object's keys are written in
/// the order given, which for that must be bytewise.
class JsonWriter {
public:
    explicit JsonWriter(const JsonOptions& options);

    void value(const Json& value);
    /// A value that is already text, written with these options.
    void encoded(std::string_view text);
    void string(std::string_view text);
    void beginObject();
    /// Then the member's value.
    void key(std::string_view name);
    void endObject();
    void beginArray();
    void endArray();

    std::string take() { return std::move(output_); }

private:
    void beginValue();
    void open(char opening);
    void close(char closing);
    void breakLine();
    void writeDouble(double number);
    void writeString(std::string_view text);
    void writeEscape(char byte);

    JsonOptions options_;
    std::string output_;
    /// For each open container, whether it has an item yet.
    std::vector<bool> containers_;
    bool isAfterKey_ = false;
};

} // namespace velk
