#pragma once

// JSON text taken apart without reading its values, so that what is put back is what was written: a number
// that a `Json` cannot hold exactly, or "-0.0", stays as it is.

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace velk {

class Json;

/// The UTF-8 byte-order mark, which the JSON reader skips at the start of a text; what is written back
/// keeps it.
inline constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

/// The members of an object, each value's text as written; of a key written twice, the last. Only for text
/// known to be valid JSON.
std::map<std::string, std::string_view, std::less<>> writtenMembers(std::string_view object);
/// The elements of an array, each as written. Only for text known to be valid JSON.
std::vector<std::string_view> writtenElements(std::string_view array);

/// Whether the members or elements as written read as `value` does, one by one; they disagree where a key
/// is written twice, which the JSON reader takes the first of.
bool readsAs(const std::map<std::string, std::string_view, std::less<>>& members, const Json& value);
bool readsAs(const std::vector<std::string_view>& elements, const Json& value);

} // namespace velk
