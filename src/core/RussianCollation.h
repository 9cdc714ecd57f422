// The order in which people who read Russian expect names: what a desktop's own sorting (a file manager, a
// contact list) gives them, for CP1251 texts.
#pragma once

#include <string_view>

namespace velisara {

// Whether a comes before b. Blanks, punctuation and symbols come first, then digits, then Latin letters,
// then Cyrillic letters in the order of the alphabet, where «ё» sorts with «е» (and after it only where the
// two texts differ in nothing else) and the letters of the other Cyrillic alphabets of the code page have
// their places (ґ after г, є after е, і and ї after и, ў after у, ...). Case counts only between texts that
// are otherwise alike (lower case first); two different texts never sort as equal.
bool CollatesBefore(std::string_view a, std::string_view b);

} // namespace velisara
