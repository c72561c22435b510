#pragma once

#include <QColor>
#include <QLabel>

namespace kav {

// A lamp of the weight row: a letter on a coloured square. It paints its two colours itself,
// since the pulse lamp changes with every frame and a new palette costs a copy and a
// resolution of every colour role each time.
class Lamp : public QLabel {
  public:
    explicit Lamp(const QString& letter);

    void setBackground(const QColor& color);
    void setLetterColor(const QColor& color);
    QColor background() const { return background_; }
    QColor letterColor() const { return letter_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor background_{Qt::black};
    QColor letter_{Qt::black};
};

}  // namespace kav
