#pragma once

#include <typeinfo>

/// The readable name of a class, which lives as long as the process; any thread may ask.
const char* jxfReadableTypeName(const std::type_info& type);
