#pragma once

// JSON text taken apart without reading its values, so that what is put back is what was written: a number
// that a `Json` cannot hold exactly, or "-0.0", stays as it is.

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace velk {

/// The members of an object, each value's text as written; of a key written twice, the last. Only for text
/// known to be valid JSON.
std::map<std::string, std::string_view, std::less<>> writtenMembers(std::string_view object);
/// The elements of an array, each as written. Only for text known to be valid JSON.
std::vector<std::string_view> writtenElements(std::string_view array);

} // namespace velk
