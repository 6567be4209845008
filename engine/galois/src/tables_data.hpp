#pragma once
// The compiled-in catalogue texts, indexed by degree (empty where a degree has no text).
#include <string_view>

namespace galois::tables::data {

extern const std::string_view GROUPS[24];
extern const std::string_view CYCLE_TYPES[24];
extern const std::string_view MAXIMAL[24];
extern const std::string_view SEEDS[24];

}  // namespace galois::tables::data
