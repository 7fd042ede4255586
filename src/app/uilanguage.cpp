/*
 * Picks the interface language and installs the matching Qt translators. fromArguments extracts a
 * raw --lang value, choose turns it (or the environment or stored setting) into "en" or "zh", and
 * apply swaps translators on the running QCoreApplication and records the result that current()
 * returns. The state lives in file-level globals, so apply can be called again to switch: each
 * call first removes what the previous one installed.
 */
#include "app/uilanguage.h"

#include "bridge/bg.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>

#include <cstdio>

namespace {
// The English translation installed by apply; a QPointer, so it reads null once the translator is
// deleted here or by its parent application.
QPointer<QTranslator> g_translator;
// Qt's own texts (file dialogs, standard buttons) in Chinese.
QPointer<QTranslator> g_qtTranslator;
// Stays Chinese until apply installs English, and is reset to Chinese at the start of every apply
// call.
QString g_current = QStringLiteral("zh");

// "en", "zh" or empty for a value that names neither.
QString normalized(const QString& value)
{
    // Only the prefix is compared: "EN_us" lowers to "en_us" and gives "en", while "english"
    // matches neither test and gives empty.
    const QString v = value.trimmed().toLower();
    if (v == QLatin1String("en") || v.startsWith(QLatin1String("en_")) || v.startsWith(QLatin1String("en-")))
        return QStringLiteral("en");
    if (v == QLatin1String("zh") || v.startsWith(QLatin1String("zh_")) || v.startsWith(QLatin1String("zh-")))
        return QStringLiteral("zh");
    return QString();
}

QString pick(const QString& value, const char* from)
{
    const QString n = normalized(value);
    if (n.isEmpty())
        std::fprintf(stderr, "quillmediaplayer: unknown language \"%s\" (%s); use en or zh\n",
                     value.toLocal8Bit().constData(), from);
    return n;
}
} // namespace

QString UiLanguage::fromArguments(const QStringList& arguments)
{
    QString found;
    // Index 0 is the program name. When the option appears several times the last one wins; a
    // trailing "--lang" with nothing after it yields a null string, the same as no option at all.
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments.at(i);
        if (a == QLatin1String("--")) break;
        if (a == QLatin1String("--lang") || a == QLatin1String("-lang")) {
            found = i + 1 < arguments.size() ? arguments.at(i + 1) : QString();
            ++i;
        } else if (a.startsWith(QLatin1String("--lang=")) || a.startsWith(QLatin1String("-lang="))) {
            found = a.section(QLatin1Char('='), 1);
        }
    }
    return found;
}

QString UiLanguage::choose(const QString& commandLine)
{
    // A source whose value is unknown is reported and the next source is tried, so "--lang xx"
    // together with QMP_LANG=en still shows English.
    if (!commandLine.isNull()) {
        const QString n = pick(commandLine, "--lang");
        if (!n.isEmpty()) return n;
    }
    const QString env = qEnvironmentVariable("QMP_LANG");
    if (!env.isEmpty()) {
        const QString n = pick(env, "QMP_LANG");
        if (!n.isEmpty()) return n;
    }
    const std::string setting = bg::bridge()->settings().get(bg::keys::kLanguage).toStdString();
    if (!setting.empty()) {
        const QString n = pick(QString::fromStdString(setting), "language setting");
        if (!n.isEmpty()) return n;
    }
    return QStringLiteral("zh");
}

bool UiLanguage::apply(const QString& language)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return false;
    if (g_translator) {
        app->removeTranslator(g_translator);
        delete g_translator;
    }
    if (g_qtTranslator) {
        app->removeTranslator(g_qtTranslator);
        delete g_qtTranslator;
    }
    g_current = QStringLiteral("zh");
    // Anything but English, including an unknown value, ends in this branch with Chinese and a
    // false result.
    if (normalized(language) != QLatin1String("en")) {
        // Qt writes its own texts in English: the Chinese interface takes
        // Qt's translation (Debian qttranslations5-l10n). Without it those
        // few texts stay English; nothing else changes.
        auto* qt = new QTranslator(app);
        if (qt->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::location(QLibraryInfo::TranslationsPath))) {
            app->installTranslator(qt);
            g_qtTranslator = qt;
        } else {
            delete qt;
        }
        return false;
    }
    auto* t = new QTranslator(app);
    if (!t->load(QStringLiteral(":/i18n/quillmediaplayer_en.qm"))) {
        std::fprintf(stderr, "quillmediaplayer: the English translation is missing from the program\n");
        delete t;
        return false;
    }
    app->installTranslator(t);
    g_translator = t;
    g_current = QStringLiteral("en");
    return true;
}

QString UiLanguage::current() { return g_current; }
