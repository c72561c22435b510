// The weight display paints a reading from pictures of its characters: it must show what a
// label with the same font shows, in the same place.
#include "ui/weight_display.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPalette>

namespace kav::testing {
namespace {

struct Ink {
    QRect box;
    long long amount = 0;  // the channel summed
};

// The digits are red on black unless a test says otherwise.
Ink inkOf(const QImage& image, int (*channel)(QRgb) = qRed) {
    Ink ink;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const int value = channel(image.pixel(x, y));
            if (value > 0) {
                ink.box |= QRect(x, y, 1, 1);
                ink.amount += value;
            }
        }
    }
    return ink;
}

template <typename Display>
QImage shown(Display& display, const QString& text, Qt::Alignment alignment) {
    display.setFont(QFont("Arial", 80));
    display.setAlignment(alignment);
    display.setAutoFillBackground(true);
    QPalette colours = display.palette();
    colours.setColor(QPalette::Window, Qt::black);
    colours.setColor(QPalette::WindowText, QColor("#F00"));
    display.setPalette(colours);
    display.setFixedSize(560, display.fontMetrics().height() + 10);
    display.setText(text);
    return display.grab().toImage();
}

TEST(WeightDisplayTest, ShowsAReadingAsALabelDoes) {
    for (const char* reading : {"1096kg", "-12.5kg", "0", "1096.00kg", "<b>9</b>"}) {
        for (const Qt::Alignment alignment :
             {Qt::AlignRight | Qt::AlignVCenter, Qt::AlignLeft | Qt::AlignTop}) {
            QLabel label;
            WeightDisplay display;
            const Ink expected = inkOf(shown(label, reading, alignment));
            const Ink drawn = inkOf(shown(display, reading, alignment));
            ASSERT_FALSE(expected.box.isEmpty()) << reading;
            EXPECT_LE(std::abs(drawn.box.left() - expected.box.left()), 2) << reading;
            EXPECT_LE(std::abs(drawn.box.right() - expected.box.right()), 2) << reading;
            EXPECT_LE(std::abs(drawn.box.top() - expected.box.top()), 1) << reading;
            EXPECT_LE(std::abs(drawn.box.bottom() - expected.box.bottom()), 1) << reading;
            EXPECT_NEAR(static_cast<double>(drawn.amount) / static_cast<double>(expected.amount),
                        1.0, 0.03)
                << reading;
        }
    }
}

// A new reading, a new size or a new colour is drawn as such, not from the old pictures.
TEST(WeightDisplayTest, FollowsItsFontAndColour) {
    WeightDisplay display;
    const Ink large = inkOf(shown(display, "88", Qt::AlignRight | Qt::AlignVCenter));
    display.setFont(QFont("Arial", 40));
    const Ink smaller = inkOf(display.grab().toImage());
    EXPECT_LT(smaller.box.height(), large.box.height() * 2 / 3);
    QPalette colours = display.palette();
    colours.setColor(QPalette::WindowText, QColor("#0F0"));
    display.setPalette(colours);
    const QImage green = display.grab().toImage();
    EXPECT_EQ(inkOf(green).amount, 0);
    EXPECT_EQ(inkOf(green, qGreen).box, smaller.box);
}

}  // namespace
}  // namespace kav::testing
