// The weight row's panel: the live digits and their lamps, both growing with the room they get.
#pragma once

#include <QWidget>
#include <vector>

class QFrame;

namespace kav {

class Lamp;
class WeightDisplay;

// The digits on the left, the lamps' column beside them. At the window's default size the
// digits are seven characters of `fullPointSize` wide and the column takes the rest of the row,
// as they always were; given more room, digits and lamps grow alike, as far as the row's width
// and height both allow (a full screen shows them as large as its width allows). Given less,
// the digits shrink and the lamps keep their size.
class WeightPanel : public QWidget {
  public:
    WeightPanel(WeightDisplay* display, QFrame* lamps, std::vector<Lamp*> lampList);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The point size of the digits for a reading of seven characters at the panel's size; a
    // longer reading is shown smaller (`fitText`).
    int pointSize() const { return pointSize_; }
    // Fits the shown reading into the digits' width: a longer one ("1096.00kg") is drawn smaller
    // rather than cut off on the left, where it would read as another weight.
    void fitText();

    static constexpr int defaultPointSize = 80;
    static constexpr int characters = 7;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void arrange();

    WeightDisplay* display_;
    QFrame* lamps_;
    std::vector<Lamp*> lampList_;
    int lampPointSize_ = 0;  // the lamps' letters at the default size
    QSize lampsDefault_;     // the lamps' column at the default size
    int digitsWidth_ = 0;    // seven characters at the default point size, with the frame
    int digitsHeight_ = 0;   // the line of the default point size
    int pointSize_ = defaultPointSize;
    double scale_ = 1;
};

}  // namespace kav
