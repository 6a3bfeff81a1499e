#pragma once

#include "base/codec.hpp"
#include "base/task.hpp"
#include "base/utility.hpp"

namespace velk {

/// Settings and small state that outlive the process. Main thread.
class UserDefaults : Pinned {
public:
    virtual ~UserDefaults() = default;

    /// Null when the key is not set.
    virtual const Json& value(std::string_view key) const = 0;
    /// Setting null removes the key.
    virtual void setValue(std::string_view key, Json value) = 0;
    /// Waits for the writing of all that has been set.
    virtual Task<> synchronize() = 0;

    /// Absent when the key is not set or holds something that is no `T`.
    template <typename T>
    std::optional<T> get(std::string_view key) const {
        return value(key).isNull() ? std::nullopt : tryFromJson<T>(value(key));
    }
    template <typename T>
    void set(std::string_view key, const T& value) {
        setValue(key, toJson(value));
    }
    void remove(std::string_view key) { setValue(key, nullptr); }

    /// For a value that is stored as bytes which hold its JSON text.
    template <typename T>
    std::optional<T> getEncoded(std::string_view key) const {
        const auto bytes = get<Bytes>(key);
        return bytes ? tryDecodeJson<T>(asText(*bytes)) : std::nullopt;
    }
    template <typename T>
    void setEncoded(std::string_view key, const T& value) {
        set(key, toBytes(encodeJson(value)));
    }
};

} // namespace velk
