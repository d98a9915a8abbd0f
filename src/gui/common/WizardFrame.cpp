/*
 * Builds the shared wizard layout on a dialog: a bold title label, a tab widget whose tab bar is
 * hidden so that pages change only through code, one blank page per caption, and a right-aligned
 * Back, Next and Cancel row. BuildWizardFrame returns plain pointers to widgets parented to the
 * dialog, which owns and deletes them. Callers fill each page through PageLayout and switch pages
 * through the tab widget's current index.
 */
#include "gui/common/WizardFrame.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace keyfort {

QVBoxLayout* WizardFrame::PageLayout(int index) const
{
    // The cast holds because BuildWizardFrame installs a QVBoxLayout on each page. at() requires
    // an index within pages.
    return static_cast<QVBoxLayout*>(pages.at(index)->layout());
}

void WizardFrame::SetTitle(const QString& title) const
{
    panel1->setText(QStringLiteral("   ") + title);
}

WizardFrame BuildWizardFrame(QDialog* dialog, const QStringList& pageCaptions)
{
    WizardFrame frame;
    // Constructing the layout with the dialog as parent makes it the dialog's top-level layout, so
    // the dialog must not already have one.
    auto* outer = new QVBoxLayout(dialog);
    outer->setContentsMargins(8, 8, 8, 8);

    frame.panel1 = new QLabel(dialog);
    frame.panel1->setObjectName(QStringLiteral("Panel1"));
    frame.panel1->setFixedHeight(30);
    QFont titleFont(QStringLiteral("Trebuchet MS"));
    titleFont.setBold(true);
    frame.panel1->setFont(titleFont);
    frame.panel1->setAutoFillBackground(true);
    frame.panel1->setBackgroundRole(QPalette::Highlight);
    frame.panel1->setForegroundRole(QPalette::HighlightedText);
    outer->addWidget(frame.panel1);

    frame.pc1 = new QTabWidget(dialog);
    frame.pc1->setObjectName(QStringLiteral("PC1"));
    frame.pc1->tabBar()->hide(); // the title strip stands in place of the page buttons
    // Stretch factor 1 gives the pages all spare height, while the title strip keeps its fixed 30
    // pixels.
    outer->addWidget(frame.pc1, 1);
    for (int i = 0; i < pageCaptions.size(); ++i) {
        auto* page = new QWidget(frame.pc1);
        page->setObjectName(QStringLiteral("TabSheet%1").arg(i + 1));
        // Constructing with the page as parent installs the layout, which PageLayout later casts
        // back.
        new QVBoxLayout(page);
        frame.pc1->addTab(page, pageCaptions.at(i));
        frame.pages.append(page);
    }

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    frame.backButton = new QPushButton(QStringLiteral("< &Back"), dialog);
    frame.backButton->setObjectName(QStringLiteral("BackButton"));
    frame.nextButton = new QPushButton(QStringLiteral("&Next >"), dialog);
    frame.nextButton->setObjectName(QStringLiteral("NextButton"));
    // Enter in any page activates Next unless the focused widget handles the key itself.
    frame.nextButton->setDefault(true);
    frame.cancelButton = new QPushButton(QStringLiteral("&Cancel"), dialog);
    frame.cancelButton->setObjectName(QStringLiteral("CancelButton"));
    buttons->addWidget(frame.backButton);
    buttons->addWidget(frame.nextButton);
    buttons->addWidget(frame.cancelButton);
    outer->addLayout(buttons);
    return frame;
}

QTimer* AddWizardTimer(QDialog* dialog, const char* name, int intervalMs, bool singleShot)
{
    // Parented to the dialog and left stopped: the caller connects it and starts it.
    auto* timer = new QTimer(dialog);
    timer->setObjectName(QString::fromLatin1(name));
    timer->setInterval(intervalMs);
    timer->setSingleShot(singleShot);
    return timer;
}

} // namespace keyfort
