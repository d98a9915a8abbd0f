// A small login form that end-to-end tests type, paste and click into. It
// writes what each field holds to a JSON file on every change (and to standard
// output at exit), so a test reads back exactly what arrived.
//
//   keyfort-login-target --output FILE [--title TEXT]
//   keyfort-login-target --helper
//
// With --helper it shows no window and waits to be ended, as the helper
// processes of a browser run the browser's own program file.

#include <QApplication>
#include <QClipboard>
#include <QCommandLineParser>
#include <QFormLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSaveFile>
#include <QTextStream>
#include <QTimer>
#include <QWidget>
#include <unistd.h>

namespace {

class LoginForm : public QWidget
{
public:
    LoginForm(QString output, const QString& title) : m_output(std::move(output))
    {
        setObjectName(QStringLiteral("LoginForm"));
        setWindowTitle(title);
        auto* layout = new QFormLayout(this);
        m_user = addField(layout, QStringLiteral("UserEdit"), QStringLiteral("User name:"));
        m_password = addField(layout, QStringLiteral("PasswordEdit"), QStringLiteral("Password:"));
        m_password->setEchoMode(QLineEdit::Password);
        m_extra = addField(layout, QStringLiteral("ExtraEdit"), QStringLiteral("Code:"));
        auto* submit = new QPushButton(QStringLiteral("Log in"), this);
        submit->setObjectName(QStringLiteral("SubmitButton"));
        layout->addRow(submit);
        connect(submit, &QPushButton::clicked, this, &LoginForm::submit);
        // Written once the pending input is handled, not once per key.
        m_saveTimer.setSingleShot(true);
        m_saveTimer.setInterval(0);
        connect(&m_saveTimer, &QTimer::timeout, this, &LoginForm::save);
        connect(qApp, &QApplication::focusChanged, this, &LoginForm::requestSave);
        connect(QApplication::clipboard(), &QClipboard::dataChanged, this, [this] {
            // What the clipboard offered at some time, for values that have
            // left it again by the time a test looks.
            if (const QMimeData* mime = QApplication::clipboard()->mimeData())
                for (const QString& format : mime->formats())
                    if (!m_seenFormats.contains(format))
                        m_seenFormats.append(format);
            requestSave();
        });
        resize(420, 180);
    }

    QJsonObject state() const
    {
        QJsonObject fields, geometry;
        for (const QLineEdit* edit : {m_user, m_password, m_extra}) {
            fields.insert(edit->objectName(), edit->text());
            const QPoint topLeft = edit->mapToGlobal(QPoint(0, 0));
            geometry.insert(edit->objectName(),
                            QJsonArray{topLeft.x(), topLeft.y(), edit->width(), edit->height()});
        }
        QJsonObject s;
        s.insert(QStringLiteral("pid"), static_cast<qint64>(::getpid()));
        s.insert(QStringLiteral("window"), QString::number(winId()));
        s.insert(QStringLiteral("active"), isActiveWindow());
        const QWidget* focus = QApplication::focusWidget();
        s.insert(QStringLiteral("focus"), focus ? focus->objectName() : QString());
        s.insert(QStringLiteral("fields"), fields);
        s.insert(QStringLiteral("geometry"), geometry);
        s.insert(QStringLiteral("submits"), m_submits);
        s.insert(QStringLiteral("submitted"), m_submitted);
        // The formats the clipboard offers (the text itself is not written).
        const QMimeData* mime = QApplication::clipboard()->mimeData();
        s.insert(QStringLiteral("clipboardFormats"),
                 QJsonArray::fromStringList(mime ? mime->formats() : QStringList()));
        s.insert(QStringLiteral("clipboardFormatsSeen"), QJsonArray::fromStringList(m_seenFormats));
        return s;
    }

    void save()
    {
        QSaveFile file(m_output);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(QJsonDocument(state()).toJson(QJsonDocument::Compact));
            file.commit();
        }
    }

protected:
    bool event(QEvent* e) override
    {
        const bool result = QWidget::event(e);
        if (e->type() == QEvent::WindowActivate || e->type() == QEvent::WindowDeactivate ||
            e->type() == QEvent::Move || e->type() == QEvent::Resize || e->type() == QEvent::Show)
            requestSave();
        return result;
    }

private:
    void requestSave() { m_saveTimer.start(); }

    QLineEdit* addField(QFormLayout* layout, const QString& name, const QString& label)
    {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(name);
        layout->addRow(label, edit);
        connect(edit, &QLineEdit::textChanged, this, &LoginForm::requestSave);
        connect(edit, &QLineEdit::returnPressed, this, &LoginForm::submit);
        return edit;
    }

    void submit()
    {
        ++m_submits;
        QJsonObject fields;
        for (const QLineEdit* edit : {m_user, m_password, m_extra})
            fields.insert(edit->objectName(), edit->text());
        m_submitted = fields;
        save();
    }

    QString m_output;
    QLineEdit* m_user;
    QLineEdit* m_password;
    QLineEdit* m_extra;
    int m_submits = 0;
    QJsonObject m_submitted;
    QStringList m_seenFormats;
    QTimer m_saveTimer;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && QByteArrayView(argv[1]) == "--helper") {
        ::pause();
        return 0;
    }
    QApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption output(QStringLiteral("output"), QStringLiteral("State file."),
                                    QStringLiteral("file"));
    const QCommandLineOption title(QStringLiteral("title"), QStringLiteral("Window title."),
                                   QStringLiteral("text"), QStringLiteral("Keyfort login target"));
    parser.addOptions({output, title});
    parser.process(app);
    if (!parser.isSet(output)) {
        QTextStream(stderr) << "--output is required\n";
        return 2;
    }
    LoginForm form(parser.value(output), parser.value(title));
    form.show();
    form.activateWindow();
    const int result = app.exec();
    form.save();
    QTextStream(stdout) << QJsonDocument(form.state()).toJson(QJsonDocument::Compact) << '\n';
    return result;
}
