#pragma once
// The layout of the "Form1" window in twips, 1,440 to the inch, and its
// conversion to the pixels of a display of a given resolution. Toolkit-free,
// so that the adapters and the tests share one table.

#include <cstdint>

namespace ui {

inline constexpr int kTwipsPerInch = 1440;
// The resolution at which a logical pixel is 15 twips: Qt's logical pixels,
// and Windows's 100 % scale.
inline constexpr int kLogicalDpi = 96;

inline constexpr int kClientWidthTwips = 4680;
inline constexpr int kClientHeightTwips = 3090;

struct LabelLayout {
    const char16_t* name;  // also the label's initial text
    int left, top, width, height;
    // What the row shows, for screen readers; its text is the value.
    const char16_t* description;
};
// In tab order.
inline constexpr LabelLayout kLabelLayout[4] = {
    {u"Label1", 360, 240, 2055, 375, u"Date and time of the latest clock tick"},
    {u"Label2", 360, 720, 2055, 375, u"Ticks of the one-second timer counted"},
    {u"Label3", 360, 1200, 2055, 375, u"Seconds that the start-up speed test took"},
    {u"Label4", 360, 1680, 2055, 375, u"Latest one-second period in counter units (counts / 10,000)"},
};

// The pixels that `twips` span at `dpi` dots per inch: twips * dpi / 1,440,
// rounded to the nearest pixel with halves away from zero, as Windows's
// MulDiv rounds.
constexpr int TwipsToPixelsAt(int twips, int dpi)
{
    const std::int64_t product = std::int64_t{twips} * dpi;
    const std::int64_t half = product < 0 ? -kTwipsPerInch / 2 : kTwipsPerInch / 2;
    return static_cast<int>((product + half) / kTwipsPerInch);
}

// Logical pixels at 96 dots per inch, which Qt scales to the display itself.
constexpr int TwipsToPixels(int twips)
{
    return TwipsToPixelsAt(twips, kLogicalDpi);
}

}  // namespace ui
