#pragma once

#include <QList>
#include <QStringList>

class QDialog;
class QLabel;
class QPushButton;
class QTabWidget;
class QTimer;
class QVBoxLayout;
class QWidget;

namespace keyfort {

// The frame the wizards share: a title strip "Panel1" over the page control
// "PC1" (its page buttons hidden behind the strip), one empty page with a
// vertical layout per caption ("TabSheet1", ...), and the buttons "BackButton",
// "NextButton" (the default) and "CancelButton" below.
struct WizardFrame
{
    QLabel* panel1 = nullptr;
    QTabWidget* pc1 = nullptr;
    QList<QWidget*> pages;
    QPushButton* backButton = nullptr;
    QPushButton* nextButton = nullptr;
    QPushButton* cancelButton = nullptr;

    QVBoxLayout* PageLayout(int index) const;
    // Shows the title (three blanks before it, as the strip has always shown it).
    void SetTitle(const QString& title) const;
};

WizardFrame BuildWizardFrame(QDialog* dialog, const QStringList& pageCaptions);

// A timer of the dialog, named for the trace and the tests.
QTimer* AddWizardTimer(QDialog* dialog, const char* name, int intervalMs, bool singleShot);

} // namespace keyfort
