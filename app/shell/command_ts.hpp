// The front end's TypeScript name of a JSON shape: a record's table as an
// object type, an enumeration as the union of its names.
#pragma once

#include <string>

#include "shared/json/record.hpp"

namespace quillex::shell {

// A value as a reader takes it (keys it may miss are optional; a record may
// also come as the array of its fields) or as a writer writes it (keys it may
// leave out are optional, read-only ones gone).
enum class Direction { read, written };

std::string ts_of_shape(const json::Shape& shape, Direction direction);

}  // namespace quillex::shell
