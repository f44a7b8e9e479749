#pragma once

#include "text/intsyntax.h"

#include <QString>
#include <cstdint>

// Text to integer by the integer syntax of intsyntax.h. Raises EConvertError
// "'%s' is not a valid integer value" with the text as it was given.
std::int32_t StrToInt(const QString& text);

// The same, with `def` in place of the error.
std::int32_t StrToIntDef(const QString& text, std::int32_t def);
