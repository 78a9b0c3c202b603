#include "lib/unicode/GraphemeBreakIterator.h"

#include "lib/unicode/UnicodeProperties.h"

#include <limits>

namespace pellarin::unicode {
namespace {

using GB = GraphemeBreak;

struct Decoded {
    char32_t codePoint;
    std::size_t units;
};

// An unpaired surrogate is a character of its own, as in ICU.
Decoded decodeAt(std::u16string_view text, std::size_t i) {
    const char16_t unit = text[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
        return {0x10000 + (char32_t{unit} - 0xD800) * 0x400 + (char32_t{text[i + 1]} - 0xDC00), 2};
    }
    return {unit, 1};
}

// What GB11 and GB12/13 need to know about the cluster so far.
class ClusterContext {
public:
    void add(GB kind, bool pictographic) {
        if (pictographic) {
            emoji_ = Emoji::Pictographic;
        } else if (kind == GB::Extend && emoji_ == Emoji::Pictographic) {
            emoji_ = Emoji::Pictographic;
        } else if (kind == GB::Zwj && emoji_ == Emoji::Pictographic) {
            emoji_ = Emoji::PictographicZwj;
        } else {
            emoji_ = Emoji::None;
        }
        regionalIndicators_ = kind == GB::RegionalIndicator ? regionalIndicators_ + 1 : 0;
    }

    // ExtPict Extend* ZWJ, just before the candidate boundary.
    bool afterPictographicZwj() const { return emoji_ == Emoji::PictographicZwj; }
    bool oddRegionalIndicators() const { return regionalIndicators_ % 2 == 1; }

private:
    enum class Emoji { None, Pictographic, PictographicZwj };
    Emoji emoji_ = Emoji::None;
    std::size_t regionalIndicators_ = 0;
};

bool isControlLike(GB kind) {
    return kind == GB::Control || kind == GB::Cr || kind == GB::Lf;
}

bool isBoundary(GB before, GB after, bool afterPictographic, const ClusterContext& context) {
    if (before == GB::Cr && after == GB::Lf) {
        return false; // GB3
    }
    if (isControlLike(before) || isControlLike(after)) {
        return true; // GB4, GB5
    }
    if (before == GB::L &&
        (after == GB::L || after == GB::V || after == GB::Lv || after == GB::Lvt)) {
        return false; // GB6
    }
    if ((before == GB::Lv || before == GB::V) && (after == GB::V || after == GB::T)) {
        return false; // GB7
    }
    if ((before == GB::Lvt || before == GB::T) && after == GB::T) {
        return false; // GB8
    }
    if (after == GB::Extend || after == GB::Zwj || after == GB::SpacingMark ||
        before == GB::Prepend) {
        return false; // GB9, GB9a, GB9b
    }
    if (afterPictographic && context.afterPictographicZwj()) {
        return false; // GB11
    }
    if (before == GB::RegionalIndicator && after == GB::RegionalIndicator &&
        context.oddRegionalIndicators()) {
        return false; // GB12, GB13
    }
    return true; // GB999
}

} // namespace

std::int32_t GraphemeBreakIterator::next() {
    if (position_ >= text_.size()) {
        return done;
    }
    // Every cluster starts at a boundary, so its context starts afresh.
    ClusterContext context;
    Decoded current = decodeAt(text_, position_);
    const CharProperties* properties = &charProperties(current.codePoint);
    auto before = static_cast<GB>(properties->graphemeBreak);
    context.add(before, (properties->flags & CharProperties::extendedPictographic) != 0);
    position_ += current.units;
    while (position_ < text_.size()) {
        current = decodeAt(text_, position_);
        properties = &charProperties(current.codePoint);
        const auto after = static_cast<GB>(properties->graphemeBreak);
        const bool pictographic = (properties->flags & CharProperties::extendedPictographic) != 0;
        if (isBoundary(before, after, pictographic, context)) {
            break;
        }
        context.add(after, pictographic);
        before = after;
        position_ += current.units;
    }
    return static_cast<std::int32_t>(position_);
}

std::unique_ptr<GraphemeBreakIterator> openCharacterBreakIterator(std::u16string_view text,
                                                                  UnicodeStatus& status) {
    if (isFailure(status)) {
        return nullptr;
    }
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        status = UnicodeStatus::IndexOutOfBounds;
        return nullptr;
    }
    return std::make_unique<GraphemeBreakIterator>(text);
}

} // namespace pellarin::unicode
