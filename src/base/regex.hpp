#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velk {

/// An ICU regular expression. Unlike `std::regex` it is safe on long outside text. Usable from any thread.
class Regex {
public:
    /// The whole match, then each capture group; a group that took no part is empty.
    using Groups = std::vector<std::string>;

    explicit Regex(std::string_view pattern);

    std::optional<Groups> search(std::string_view text) const;
    std::vector<Groups> searchAll(std::string_view text, std::size_t limit = std::string::npos) const;
    /// `replacement` may name groups as "$1".
    std::string replaceAll(std::string_view text, std::string_view replacement) const;

private:
    struct Compiled;
    std::shared_ptr<const Compiled> compiled_;
};

} // namespace velk
