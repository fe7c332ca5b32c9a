// Reading JSON text that comes from outside (a host's requests, a model's tool input) into an ordered value in
// time linear in its length. The library's own reader inserts each key of an object with a search of the keys
// before it, so an object of n keys cost n² (a request with 100,000 keys held a worker for over 20 seconds).
// The value read is the one the library's reader gives: keys in their order, and a key given twice keeps its
// first place with its last value.
#pragma once

#include <cstddef>
#include <limits>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace ombrel::tools {

struct JsonReading {
    std::optional<nlohmann::ordered_json> value;  // none when the text is not one JSON value
    bool tooDeep = false;                         // arrays and objects nested deeper than allowed
};

// Arrays and objects may nest `maxNesting` deep; a text nested deeper reads as none, with `tooDeep` set, and no
// tree is built past that depth. Never throws.
JsonReading readJson(std::string_view text, std::size_t maxNesting = std::numeric_limits<std::size_t>::max());

}  // namespace ombrel::tools
