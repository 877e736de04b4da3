// Text forms of objects in the writer's output form (ISO 32000 7.3): keys in
// ascending byte order, reals in fixed-point with twelve decimals, names and
// strings escaped where needed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "pdf/object.h"

namespace sw::pdf {

void appendInteger(std::string& out, int64_t v);
// Fixed-point with twelve decimals, never an exponent; no minus sign on a
// value that prints as zero. NaN and infinities, which PDF cannot express,
// are written as 0.
void appendReal(std::string& out, double v);
void appendName(std::string& out, std::string_view name);
// Literal or hex form as the string remembers; hex digits upper case.
void appendString(std::string& out, const String& s);

// Whether a reference is written as it is; otherwise null stands in its place
// in an array and a dictionary leaves the entry out (a reference to an object
// that is not written means null, ISO 32000 7.3.10).
// An empty function keeps every reference.
using KeepRef = std::function<bool(Ref)>;

// Appends `o`. A stream may only be written through appendStreamDict; one
// nested inside another object is written as null.
void appendObject(std::string& out, const Object& o, const KeepRef& keep = {});

// A stream's dictionary with /Length set to `length`, the size of the data
// that follows it.
void appendStreamDict(std::string& out, const Dict& d, uint64_t length, const KeepRef& keep = {});

}  // namespace sw::pdf
