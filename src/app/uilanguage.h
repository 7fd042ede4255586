#pragma once
// The interface language. Chinese is the product's own language and the
// default; English is shown when asked for by "--lang en" on the command line,
// by QMP_LANG=en, or by the "language" setting (QMP_LANGUAGE, or "language"
// in the [overrides] group of the settings ini), in that order. Stored data
// never depends on it: only what is shown is translated.
#include <QString>
#include <QStringList>

class QTranslator;

class UiLanguage
{
public:
    // "--lang en", "--lang=en" among the arguments (program name first);
    // empty when not given. Arguments after "--" are not options.
    static QString fromArguments(const QStringList& arguments);
    // The language to show: commandLine when set, else QMP_LANG, else the
    // setting; "en" or "zh". An unknown value is reported on stderr and
    // Chinese is kept.
    static QString choose(const QString& commandLine);

    // Installs the English translation on the application when language is
    // "en" (removes an earlier one otherwise); for Chinese, Qt's own Chinese
    // translation (dialogs, standard buttons). Call before any widget is
    // built. Returns whether English is now shown.
    static bool apply(const QString& language);

    // The language apply() last installed ("zh" before any call).
    static QString current();
};
