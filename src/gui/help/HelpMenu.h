#pragma once

#include <QString>
#include <QStringList>

namespace keyfort {

// What the Help menu and the welcome dialog open beside the program: the quick
// start tutorials (QuickStart/QuickStart_<caption>.pdf), the manual and the
// home page, each with the desktop's program for it.

// Captions of the tutorials, in folder order.
QStringList TutorialCaptions();
void OpenTutorial(const QString& caption);
// The manual; an error box names it when it is missing.
void OpenManual();
// The home page of the settings (the project's page unless changed).
void OpenHomePage();

} // namespace keyfort
