// The log pane: as many whole lines as the window gives it room for, five at the default size.
#pragma once

#include <QPlainTextEdit>

namespace kav {

// The log pane, newest line first. At the window's default size it shows five whole lines; a
// larger window shows more, a smaller one fewer, and never a line cut through at its foot.
class LogPane : public QPlainTextEdit {
  public:
    explicit LogPane(const QString& text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The height that shows `lines` whole lines: the pane ends where the next would begin,
    // since a line that reaches into the view is drawn, cut through.
    int heightFor(int lines) const;

    static constexpr int defaultLines = 5;
    static constexpr int defaultCharacters = 65;

  protected:
    void resizeEvent(QResizeEvent* event) override;
};

}  // namespace kav
