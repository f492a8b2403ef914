#pragma once

#include "shared/json/json.hpp"

namespace quillex::json {

// Two numbers as a two-element array in the float form: [12.0,7.5], -0.0,
// null for a value that is not finite: a coordinate pair written by hand
// reads as the records' pairs of FloatForm (cursor hot spots, the initial
// pointer) do.
inline Value number_pair(double first, double second) {
    return Value(Array{Value::float_literal(first), Value::float_literal(second)});
}

}  // namespace quillex::json
