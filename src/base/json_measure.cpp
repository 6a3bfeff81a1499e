#include "base/json_measure.hpp"

#include <algorithm>

namespace velk {

JsonMeasure measureJson(std::string_view text) {
    JsonMeasure measure{.bytes = text.size()};
    std::size_t open = 0;
    // Within a number or a literal, whose first byte counted it.
    bool isInToken = false;
    for (std::size_t at = 0; at < text.size(); ++at) {
        switch (text[at]) {
        case '"':
            for (++at; at < text.size() && text[at] != '"'; ++at)
                at += text[at] == '\\' ? 1 : 0;
            ++measure.values;
            isInToken = false;
            break;
        case ':':
            // What came before it was a key, which the reader does not count.
            --measure.values;
            isInToken = false;
            break;
        case '{':
        case '[':
            ++measure.values;
            measure.depth = std::max(measure.depth, ++open);
            isInToken = false;
            break;
        case '}':
        case ']':
            --open;
            isInToken = false;
            break;
        case ',':
        case ' ':
        case '\n':
        case '\r':
        case '\t':
            isInToken = false;
            break;
        default:
            measure.values += isInToken ? 0 : 1;
            isInToken = true;
        }
    }
    return measure;
}

} // namespace velk
