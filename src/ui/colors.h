// Colouring widgets by the colour texts the handlers set ("#F00").
#pragma once

#include <string>

class QWidget;

namespace kav {

// Paints an input field's background and keeps its text readable on it.
void paintInput(QWidget* widget, const std::string& color);

// Sets one colour role of a widget's palette.
void paintRole(QWidget* widget, int role, const std::string& color);

}  // namespace kav
