// Writes a picture of a widget to <build>/screenshots/NAME.png for a person to look at.
#pragma once

#include <QString>

class QWidget;

namespace gui_test {

// Returns the file written, or an empty string when it could not be written.
QString SaveScreenshot(QWidget* widget, const QString& name);

}  // namespace gui_test
