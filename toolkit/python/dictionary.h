#pragma once

#include <span>
#include <string>

#include "toolkit/python/object.h"

namespace korvane {

/// Reads typed values from a mapping. A missing key raises `KeyError` and a value of the wrong kind
/// `TypeError`, each naming the place, as in solution['polybase'][1].
class DictionaryReader {
public:
    /// `name` is what messages call the mapping.
    DictionaryReader(const char* name, PyObject* mapping) : name_(name), mapping_(mapping) {}

    Ref object(const char* key) const;
    /// None for a missing key.
    Ref optional_object(const char* key) const;

    /// Reads a double, an int or a `std::string`; with several targets, the first items of a
    /// sequence.
    template <class... Targets>
    void read(const char* key, Targets&... targets) const {
        const Ref value = object(key);
        if constexpr (sizeof...(targets) == 1) {
            convert(value, {key, WHOLE_VALUE}, targets...);
        } else {
            int index = 0;
            ((convert(item(value, key, index, sizeof...(targets)), {key, index}, targets), ++index),
             ...);
        }
    }

    /// Reads the first items of a sequence of numbers.
    void read_vector(const char* key, std::span<double> vector) const;

private:
    static constexpr int WHOLE_VALUE = -1;

    struct Place {
        const char* key;
        int index;
    };

    Ref item(const Ref& sequence, const char* key, int index, int length) const;
    void convert(const Ref& value, Place place, double& target) const;
    void convert(const Ref& value, Place place, int& target) const;
    void convert(const Ref& value, Place place, std::string& target) const;
    [[noreturn]] void expected(const char* kind, Place place) const;

    const char* name_;
    PyObject* mapping_;
};

}  // namespace korvane
