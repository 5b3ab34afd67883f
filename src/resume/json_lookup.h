// Lenient lookups in a parsed resume document: a missing key, a value that
// is not an object or a value of the wrong type gives none, never an
// exception. The resume readers never reject a document, they keep what
// they can use.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace vyr::resume::json_lookup {

using nlohmann::json;

inline const json* member(const json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

inline std::optional<std::string> text_at(const json& object, const char* key) {
    const json* v = member(object, key);
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

inline std::optional<bool> bool_at(const json& object, const char* key) {
    const json* v = member(object, key);
    if (!v || !v->is_boolean()) return std::nullopt;
    return v->get<bool>();
}

inline std::optional<std::uint64_t> index_at(const json& object, const char* key) {
    const json* v = member(object, key);
    if (!v || !v->is_number_unsigned()) return std::nullopt;
    return v->get<std::uint64_t>();
}

inline std::optional<double> number_at(const json& object, const char* key) {
    const json* v = member(object, key);
    if (!v || !v->is_number()) return std::nullopt;
    return v->get<double>();
}

}  // namespace vyr::resume::json_lookup
