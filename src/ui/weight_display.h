// The large digits of the live weight, painted from pictures of the characters.
#pragma once

#include <QHash>
#include <QLabel>
#include <QPixmap>

namespace kav {

// The large digits of the live weight. Qt draws glyphs this large as outlines, anew for every
// paint, and a moving weight repaints with each frame; the display keeps a picture of each
// character it has drawn and paints a reading by copying them. Text it cannot draw character
// by character (rich text, characters beyond Latin-1) is painted as a label paints it.
class WeightDisplay : public QLabel {
  public:
    WeightDisplay();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    struct Glyph {
        QPixmap picture;
        QPoint offset;  // of the picture's top left from the character's baseline origin
        qreal advance = 0;
    };
    const Glyph& glyph(QChar character);
    bool drawnByCharacter(const QString& shown) const;

    QHash<char16_t, Glyph> glyphs_;
};

}  // namespace kav
