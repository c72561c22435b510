// The lamps of the weight row, painted from a picture of each look they have shown.
#pragma once

#include <QColor>
#include <QLabel>
#include <QPixmap>
#include <vector>

namespace kav {

// A lamp of the weight row: a letter on a coloured square. The pulse lamp changes with every
// frame, so a lamp keeps a picture of each look it has shown and paints by copying it: laying
// out and drawing its letter anew each time cost more than the rest of a frame's work.
class Lamp : public QLabel {
  public:
    explicit Lamp(const QString& letter);

    void setBackground(const QColor& color);
    void setLetterColor(const QColor& color);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    struct Look {
        QColor background;
        QColor letter;
        QString text;
        QPixmap picture;
    };
    const QPixmap& picture();
    void fitToFont();

    QColor background_{Qt::black};
    QColor letter_{Qt::black};
    // A lamp shows two or three looks; a few more are kept, the oldest goes first.
    std::vector<Look> looks_;
};

}  // namespace kav
