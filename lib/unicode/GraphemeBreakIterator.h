// Extended grapheme cluster boundaries (Unicode Standard Annex #29, Unicode 15.0) over UTF-16
// text, walked like ICU's character break iterator: open, next until done, close (the owner).
#pragma once

#include "lib/unicode/UnicodeStatus.h"

#include <cstdint>
#include <memory>
#include <string_view>

namespace pellarin::unicode {

class GraphemeBreakIterator {
public:
    static constexpr std::int32_t done = -1;

    // The text must outlive the iterator and be at most INT32_MAX units long.
    explicit GraphemeBreakIterator(std::u16string_view text) : text_(text) {}

    // Like ubrk_next: the next boundary after the current one as a UTF-16 offset (the text's end
    // is the last), or done.
    std::int32_t next();

private:
    std::u16string_view text_;
    std::size_t position_ = 0;
};

// Like ubrk_open for a character iterator: indexOutOfBounds when offsets would not fit int32_t; a
// failure already in status gives no iterator.
std::unique_ptr<GraphemeBreakIterator> openCharacterBreakIterator(std::u16string_view text,
                                                                  UnicodeStatus& status);

} // namespace pellarin::unicode
