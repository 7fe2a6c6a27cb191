// The conversion of the window's twips layout to pixels at a display's DPI.

#include "ui/layout.h"

#include <gtest/gtest.h>

namespace {

TEST(TwipsToPixelsAt, RoundsToTheNearestPixelWithHalvesAwayFromZero)
{
    const struct {
        int twips, dpi, pixels;
    } cases[] = {
        {15, 96, 1},      {7, 96, 0},
        {8, 96, 1},  // 7.5 twips is half a pixel
        {-7, 96, 0},      {-8, 96, -1},
        {2055, 144, 206},  // 205.5
        {375, 144, 38},   {375, 120, 31},
        {3090, 120, 258},  // 31.25, 257.5
        {0, 192, 0},      {1440, 0, 0},
        {1440, 72, 72},   {2'000'000'000, 192, 266'666'667},  // the product does not fit in an int
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ui::TwipsToPixelsAt(c.twips, c.dpi), c.pixels) << c.twips << " twips at " << c.dpi;
    }
}

TEST(TwipsToPixelsAt, GivesTheClientAreaAndLabelsAtCommonScales)
{
    const struct {
        int dpi, width, height, labelLeft, label4Top, labelWidth, labelHeight;
    } cases[] = {
        {96, 312, 206, 24, 112, 137, 25},
        {120, 390, 258, 30, 140, 171, 31},
        {144, 468, 309, 36, 168, 206, 38},
        {192, 624, 412, 48, 224, 274, 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dpi);
        EXPECT_EQ(ui::TwipsToPixelsAt(ui::kClientWidthTwips, c.dpi), c.width);
        EXPECT_EQ(ui::TwipsToPixelsAt(ui::kClientHeightTwips, c.dpi), c.height);
        const ui::LabelLayout& label4 = ui::kLabelLayout[3];
        EXPECT_EQ(ui::TwipsToPixelsAt(label4.left, c.dpi), c.labelLeft);
        EXPECT_EQ(ui::TwipsToPixelsAt(label4.top, c.dpi), c.label4Top);
        EXPECT_EQ(ui::TwipsToPixelsAt(label4.width, c.dpi), c.labelWidth);
        EXPECT_EQ(ui::TwipsToPixelsAt(label4.height, c.dpi), c.labelHeight);
    }
    // Qt's logical pixels are those of 96 dpi.
    EXPECT_EQ(ui::TwipsToPixels(ui::kClientWidthTwips), 312);
}

}  // namespace
