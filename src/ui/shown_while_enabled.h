// A push button that is seen only while it is enabled: the read-out's Stop in the status line.
#pragma once

#include <QEvent>
#include <QPushButton>

namespace kav {

// Enabled is shown, disabled is hidden: the window seam's setEnabled is all it needs, and a
// button that is gone takes no room from the status text.
class ShownWhileEnabled : public QPushButton {
  public:
    explicit ShownWhileEnabled(const QString& text) : QPushButton(text) {
        setEnabled(false);
        setVisible(false);
    }

  protected:
    void changeEvent(QEvent* event) override {
        QPushButton::changeEvent(event);
        if (event->type() == QEvent::EnabledChange) {
            setVisible(isEnabled());
        }
    }
};

}  // namespace kav
