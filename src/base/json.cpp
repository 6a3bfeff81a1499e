#include "base/json.hpp"

#include "base/text.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <utility>

namespace velk {
namespace {

template <typename Integer>
std::optional<Integer> exactly(std::integral auto value) {
    return std::in_range<Integer>(value) ? std::optional(static_cast<Integer>(value)) : std::nullopt;
}

template <typename Integer>
std::optional<Integer> exactly(double value) {
    using Limits = std::numeric_limits<Integer>;
    // The maximum rounds up to a power of two, which is itself out of range.
    const bool fits =
        value >= static_cast<double>(Limits::min()) && value < static_cast<double>(Limits::max());
    return fits && value == std::trunc(value) ? std::optional(static_cast<Integer>(value)) : std::nullopt;
}

/// Applies `convert` to whichever representation of a number the variant holds.
template <typename Result>
std::optional<Result> convertNumber(const auto& variant, auto convert) {
    if (const auto* value = std::get_if<std::int64_t>(&variant))
        return convert(*value);
    if (const auto* value = std::get_if<std::uint64_t>(&variant))
        return convert(*value);
    if (const auto* value = std::get_if<double>(&variant))
        return convert(*value);
    return std::nullopt;
}

template <typename Result, typename Stored = Result>
std::optional<Result> copyOf(const auto& variant) {
    const auto* value = std::get_if<Stored>(&variant);
    return value ? std::optional<Result>(*value) : std::nullopt;
}

/// The members of an object under the canonical spelling of their keys, for keys that are spelt otherwise.
using Spellings = std::multimap<std::string, const Json*, std::less<>>;

Spellings spellingsOf(const Json::Object& object) {
    Spellings spellings;
    for (const auto& [key, value] : object)
        spellings.emplace(text::canonicalSpelling(key), &value);
    return spellings;
}

/// Whether `object` has each of `members`, under the same key or, where it has no such key, under another
/// spelling of it; `isSpeltOtherwise` tells whether another spelling was looked for. Each key is spelt
/// canonically once, so that an object whose keys are all spelt otherwise costs no more than sorting them.
bool holdsAll(const Json::Object& object, const Json::Object& members, bool& isSpeltOtherwise) {
    std::optional<Spellings> spellings;
    return std::ranges::all_of(members, [&](const auto& member) {
        if (const auto found = object.find(member.first); found != object.end())
            return member.second == found->second;
        isSpeltOtherwise = true;
        if (!spellings)
            spellings = spellingsOf(object);
        // A text that the other object spells in several ways pairs with none of them: trying each would cost
        // the square of the keys, which a peer may spell in as many ways as it likes.
        const auto [first, last] = spellings->equal_range(text::canonicalSpelling(member.first));
        return first != last && std::next(first) == last && member.second == *first->second;
    });
}

} // namespace

JsonError::JsonError(Kind kind, const std::string& reason, std::string path)
    : Error(path.empty() ? reason : reason + " (at " + path + ")"),
      kind_(kind),
      reason_(reason),
      path_(std::move(path)) {}

JsonError JsonError::within(std::string_view key) const {
    return {kind_, reason_, std::string(key) + (path_.empty() ? "" : ".") + path_};
}

Json::Json() = default;
Json::Json(std::nullptr_t) {}
Json::Json(double value) : value_(value) {}
Json::Json(const char* value) : value_(std::string(value)) {}
Json::Json(std::string_view value) : value_(std::string(value)) {}
Json::Json(std::string value) : value_(std::move(value)) {}
Json::Json(Array value) : value_(std::move(value)) {}
Json::Json(Object value) : value_(std::move(value)) {}
Json::Json(const Json&) = default;
Json::Json(Json&&) noexcept = default;
Json::~Json() = default;

Json& Json::operator=(const Json& other) {
    return *this = Json(other);
}

Json& Json::operator=(Json&& other) noexcept {
    // `other` may live inside this value.
    auto taken = std::move(other.value_);
    value_ = std::move(taken);
    return *this;
}

void Json::setInteger(std::int64_t value) {
    value_ = value;
}

void Json::setInteger(std::uint64_t value) {
    value_ = value;
}

bool Json::isNull() const {
    return std::holds_alternative<std::monostate>(value_);
}

std::optional<bool> Json::boolean() const {
    return copyOf<bool>(value_);
}

std::optional<double> Json::number() const {
    return convertNumber<double>(value_, [](auto value) { return static_cast<double>(value); });
}

std::optional<std::int64_t> Json::integer() const {
    return convertNumber<std::int64_t>(value_, [](auto value) { return exactly<std::int64_t>(value); });
}

std::optional<std::uint64_t> Json::unsignedInteger() const {
    return convertNumber<std::uint64_t>(value_, [](auto value) { return exactly<std::uint64_t>(value); });
}

std::optional<std::string> Json::string() const {
    return copyOf<std::string>(value_);
}

std::optional<std::string_view> Json::stringView() const {
    return copyOf<std::string_view, std::string>(value_);
}

const Json::Array* Json::array() const {
    return std::get_if<Array>(&value_);
}

Json::Array* Json::array() {
    return std::get_if<Array>(&value_);
}

const Json::Object* Json::object() const {
    return std::get_if<Object>(&value_);
}

Json::Object* Json::object() {
    return std::get_if<Object>(&value_);
}

const Json* Json::find(std::string_view key) const {
    const auto found = members().find(key);
    return found == members().end() ? nullptr : &found->second;
}

const Json& Json::operator[](std::string_view key) const {
    static const Json null;
    const Json* member = find(key);
    return member ? *member : null;
}

const Json::Array& Json::elements() const {
    static const Array none;
    return array() ? *array() : none;
}

const Json::Object& Json::members() const {
    static const Object none;
    return object() ? *object() : none;
}

bool operator==(const Json& left, const Json& right) {
    if (left.number() && right.number()) {
        return left.number() == right.number() && left.integer() == right.integer() &&
               left.unsignedInteger() == right.unsignedInteger();
    }
    if (const auto* text = std::get_if<std::string>(&left.value_)) {
        const auto* other = std::get_if<std::string>(&right.value_);
        return other && text::equalsCanonically(*text, *other);
    }
    if (const auto* members = left.object(); members && right.object()) {
        const Json::Object& others = *right.object();
        bool isSpeltOtherwise = false;
        // Where every key is spelt alike on both sides, one way round settles it. Else both ways must hold,
        // for one side may spell a key twice.
        return members->size() == others.size() && holdsAll(others, *members, isSpeltOtherwise) &&
               (!isSpeltOtherwise || holdsAll(*members, others, isSpeltOtherwise));
    }
    return left.value_ == right.value_;
}

} // namespace velk
