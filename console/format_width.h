#pragma once
// Values in columns of fixed width: the field text of a value (used by the
// show command, the row listing and the field editor) and the writing of a
// value in a column that wraps onto the following rows.
#include <cstdint>
#include <span>
#include <string>

#include "base/address_space.h"
#include "console/console.h"
#include "values/display.h"
#include "values/form_context.h"
#include "values/type_code.h"
#include "values/value.h"

namespace marlin {

// A field of exactly `width` characters (empty for a width below 1) holding
// the value of type `type`; `data` is the characters of a TEXT or NOTE, else
// the payload. The type's display form is asked for at most `width`
// characters, so its own shortening decides first (INTEGER "*" and its last
// digits, DATE and TIME asterisks, CURRENCY dropping its symbol and
// separators); only a text still longer than the field is shortened here.
// Numbers are right-aligned unless left_align; everything else starts at the
// left. A null shows the null text from the left when null_shows_text, else
// the field stays blank.
std::string format_in_width(const FormContext& forms, TypeCode type, std::span<const uint8_t> data, int width,
                            bool left_align, bool null_shows_text);
std::string format_in_width(const ValueSpace& values, FarPtr value, int width, bool left_align,
                            bool null_shows_text);
// The same field written over `field` (its size is the width), without
// allocating for the types a listing shows most (INTEGER, CURRENCY, DATE,
// TIME, TEXT); `dates` keeps the date picture taken apart between calls.
void format_in_width_into(const FormContext& forms, TypeCode type, std::span<const uint8_t> data, bool left_align,
                          bool null_shows_text, DatePicture& dates, std::span<char> field);

// Writes the value at the logical cursor in a column `width` characters wide:
// a TEXT or NOTE longer than the width goes on in chunks on the following
// rows at the same column (cut after a blank where that leaves more than three
// characters; blanks at the start of a continued chunk are skipped); at the
// bottom row the screen scrolls first. Any other type takes exactly the field
// width (trailing blanks are not written). A width below 1, or an empty text,
// writes nothing. The logical cursor ends after the last chunk.
void show_in_width(Console& con, const FormContext& forms, TypeCode type, std::span<const uint8_t> data, int width,
                   bool left_align);
void show_in_width(Console& con, const ValueSpace& values, FarPtr value, int width, bool left_align);

}  // namespace marlin
