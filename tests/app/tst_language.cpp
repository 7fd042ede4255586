// The interface language: how English is chosen, that it reaches the widgets,
// and that every text shown to the user has a finished English translation.
#include "app/qmpapp.h"
#include "app/uilanguage.h"
#include "bridge/bg.h"
#include "qmptest.h"
#include "storedlibrary.h"
#include "ui/dialogs/createclassifywidget.h"
#include "ui/playback/displaywidget.h"
#include "library/projectxml.h"
#include "ui/playlist/playlistsortwidget.h"
#include "ui/playlist/playlistwidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QXmlStreamReader>
#include <QtTest>

namespace {
struct Message
{
    QString context, source, translation;
    bool unfinished = false;
};

// Streams the .ts XML and returns one entry per closed <message>; a file that cannot be opened
// gives an empty list. A message with no <translation> keeps an empty translation with unfinished
// false, and the caller's empty-text check catches it.
QList<Message> readTs(const QString& path)
{
    QList<Message> out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return out;
    QXmlStreamReader xml(&f);
    QString context;
    // One Message is reused for every entry and reset when each <message> opens, so no field
    // carries over from the previous message.
    Message m;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement()) {
            // The message is appended when its end tag arrives, so the source and translation read
            // in between are included.
            if (xml.isEndElement() && xml.name() == QLatin1String("message")) out << m;
            continue;
        }
        // Any <name> element becomes the context for the messages that follow it, until the next
        // <name>.
        if (xml.name() == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (xml.name() == QLatin1String("message")) {
            m = Message();
            m.context = context;
        } else if (xml.name() == QLatin1String("source")) {
            m.source = xml.readElementText();
        } else if (xml.name() == QLatin1String("translation")) {
            // A missing type attribute gives an empty string, so a plain translation counts as
            // finished.
            const QString type = xml.attributes().value("type").toString();
            m.unfinished = type == QLatin1String("unfinished") || type == QLatin1String("vanished") ||
                           type == QLatin1String("obsolete");
            m.translation = xml.readElementText();
        }
    }
    // A parse error only warns, and the messages read so far are still returned; the caller's
    // count check catches a file cut short early.
    if (xml.hasError()) qWarning() << path << xml.errorString();
    return out;
}

// Collects the %N markers and sorts them, so comparing two lists ignores order but not count: "%1
// of %2" and "%2 von %1" match, while "%1 %1" and "%1" differ.
QStringList placeholders(const QString& text)
{
    QStringList found;
    // "%10" matches as one marker, because \d+ is greedy.
    auto it = QRegularExpression(QStringLiteral("%\\d+")).globalMatch(text);
    while (it.hasNext()) found << it.next().captured();
    found.sort();
    return found;
}

// Writes or removes overrides/language in settings.ini and makes the bridge's settings reload the
// overrides, so the next UiLanguage::choose sees the value. A null string removes the key.
void writeIniLanguage(const QString& value)
{
    const QString dir =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/QuillMediaPlayer";
    // The folder is created first so that QSettings can write the file in a fresh sandbox.
    QDir().mkpath(dir);
    QSettings s(dir + "/settings.ini", QSettings::IniFormat);
    if (value.isNull()) s.remove("overrides/language");
    else s.setValue("overrides/language", value);
    // The file is flushed before reloadOverrides reads it back.
    s.sync();
    bg::bridge()->settings().reloadOverrides();
}
} // namespace

class TestLanguage : public QObject
{
    Q_OBJECT
private slots:
    // Runs after each test function. It clears both variables and the setting and switches back to
    // Chinese, so the language of one test does not leak into the next.
    void cleanup()
    {
        qunsetenv("QMP_LANG");
        qunsetenv("QMP_LANGUAGE");
        writeIniLanguage(QString());
        UiLanguage::apply("zh");
    }

    // The sources as they stand, scanned again: every text is in the committed
    // file with a finished translation that keeps the source's placeholders.
    void everyTextHasAnEnglishTranslation()
    {
        const QString committed = QStringLiteral(QMP_SOURCE_DIR "/translations/quillmediaplayer_en.ts");
        QTemporaryDir tmp;
        const QString scanned = tmp.filePath("scanned.ts");
        // The scan writes into a copy, which leaves the committed file untouched for the second
        // check.
        QVERIFY(QFile::copy(committed, scanned));
        QProcess lupdate;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LUPDATE", QStringLiteral(QMP_LUPDATE));
        lupdate.setProcessEnvironment(env);
        // The script runs under bash with the copy as its argument, and LUPDATE in the environment
        // names the lupdate binary to use.
        lupdate.start("bash", {QStringLiteral(QMP_SOURCE_DIR "/scripts/update-translations.sh"), scanned});
        // Waits at most 120000 ms (two minutes); a timeout or a failed start returns false.
        QVERIFY(lupdate.waitForFinished(120000));
        QCOMPARE(lupdate.exitCode(), 0);

        const QList<Message> messages = readTs(scanned);
        // Guards against an empty or unreadable result that would pass with no faults.
        QVERIFY(messages.size() > 50);
        QStringList faults;
        for (const Message& m : messages) {
            const QString where = m.context + ": " + m.source;
            // Whitespace-only text counts as missing, and the placeholder comparison runs only on
            // finished translations.
            if (m.unfinished || m.translation.trimmed().isEmpty())
                faults << "no English translation (run scripts/update-translations.sh): " + where;
            else if (placeholders(m.source) != placeholders(m.translation))
                faults << "placeholders differ: " + where + " -> " + m.translation;
        }
        // The committed file itself holds nothing unfinished either.
        for (const Message& m : readTs(committed))
            if (m.unfinished) faults << "unfinished in the committed file: " + m.context + ": " + m.source;
        // All faults are reported together in one failure message.
        if (!faults.isEmpty()) QFAIL(qPrintable(faults.join('\n')));
    }

    // The expected value is a null QString whenever no usable --lang is found, for example after
    // "--" or with no value after it.
    void argumentsAreScanned_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("lang");
        QTest::newRow("none") << QStringList{"qmp", "a.mp4"} << QString();
        QTest::newRow("separate") << QStringList{"qmp", "--lang", "en", "a.mp4"} << "en";
        QTest::newRow("joined") << QStringList{"qmp", "--lang=zh"} << "zh";
        QTest::newRow("last wins") << QStringList{"qmp", "--lang=zh", "--lang", "en"} << "en";
        QTest::newRow("after --") << QStringList{"qmp", "--", "--lang", "en"} << QString();
        QTest::newRow("value missing") << QStringList{"qmp", "--lang"} << QString();
    }
    void argumentsAreScanned()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, lang);
        // For example, in "last wins" --lang=zh is seen first and then --lang en, so the result is
        // "en".
        QCOMPARE(UiLanguage::fromArguments(args), lang);
    }

    // Command line before QMP_LANG before the setting; an unknown value is
    // passed over; Chinese when nothing asks otherwise.
    void choosingTheLanguage_data()
    {
        QTest::addColumn<QString>("commandLine");
        QTest::addColumn<QString>("env");
        QTest::addColumn<QString>("ini");
        QTest::addColumn<QString>("expected");
        // Rows without a command-line value pass a null QString to choose.
        QTest::newRow("nothing") << QString() << QString() << QString() << "zh";
        QTest::newRow("ini") << QString() << QString() << "en" << "en";
        QTest::newRow("env over ini") << QString() << "zh" << "en" << "zh";
        QTest::newRow("env locale form") << QString() << "en_US.UTF-8" << QString() << "en";
        QTest::newRow("command line over env") << "en" << "zh" << QString() << "en";
        // "fr" on the command line is passed over and the QMP_LANG value "en" is used instead.
        QTest::newRow("unknown command line") << "fr" << "en" << QString() << "en";
        QTest::newRow("unknown everywhere") << "xx" << "yy" << "zz" << "zh";
    }
    void choosingTheLanguage()
    {
        QFETCH(QString, commandLine);
        QFETCH(QString, env);
        QFETCH(QString, ini);
        QFETCH(QString, expected);
        // A null env leaves QMP_LANG unset, since cleanup removed it after the previous row.
        if (!env.isNull()) qputenv("QMP_LANG", env.toUtf8());
        // A null ini removes the key, so the row sees no stored setting.
        writeIniLanguage(ini);
        QCOMPARE(UiLanguage::choose(commandLine), expected);
    }

    // English reaches texts from forms and from code; switching back shows
    // the Chinese texts again.
    void englishIsShown()
    {
        qputenv("QMP_LANG", "en");
        // The language comes from QMP_LANG alone, because the command-line value is empty.
        QVERIFY(UiLanguage::apply(UiLanguage::choose(QString())));
        QCOMPARE(UiLanguage::current(), QString("en"));
        {
            PlaylistSortWidget sort;
            QCOMPARE(sort.findChild<QCheckBox*>("checkBox_time")->text(), QString("By time"));
            CreateClassifyWidget create;
            QCOMPARE(create.findChild<QPushButton*>("pushButton_cancel")->text(), QString("Cancel"));
            DisplayWidget display;
            display.resize(640, 360);
            display.show();
            auto* list = display.findChild<QPushButton*>("pushButton_list_btn");
            QVERIFY(list);
            QCOMPARE(list->toolTip(), QString("Playlist"));
        }
        // After switching back, apply returns false; a widget built after the switch shows the
        // Chinese text.
        QVERIFY(!UiLanguage::apply("zh"));
        PlaylistSortWidget sort;
        QCOMPARE(sort.findChild<QCheckBox*>("checkBox_time")->text(), QString("时间排序"));
    }

    // Qt's own dialogs and buttons speak the interface's language.
    void qtsOwnTextsFollowTheInterface_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("cancel");
        QTest::addColumn<QString>("open");
        QTest::addColumn<QString>("lookIn");
        QTest::newRow("Chinese") << "zh" << "取消" << "打开(&O)" << "查找范围：";
        QTest::newRow("English") << "en" << "Cancel" << "&Open" << "Look in:";
    }
    void qtsOwnTextsFollowTheInterface()
    {
        QFETCH(QString, language);
        QFETCH(QString, cancel);
        QFETCH(QString, open);
        QFETCH(QString, lookIn);
        // The return value is not checked because it differs between the two rows.
        UiLanguage::apply(language);
        QDialogButtonBox buttons(QDialogButtonBox::Cancel);
        QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text(), cancel);
        QFileDialog picker;
        // Only the widget-based dialog has the named children "lookInLabel" and "buttonBox" to
        // find.
        picker.setOption(QFileDialog::DontUseNativeDialog);
        picker.setAcceptMode(QFileDialog::AcceptOpen);
        QCOMPARE(picker.findChild<QLabel*>("lookInLabel")->text(), lookIn);
        auto* box = picker.findChild<QDialogButtonBox*>("buttonBox");
        QVERIFY(box);
        QCOMPARE(box->button(QDialogButtonBox::Open)->text(), open);
    }

    // The default classification is shown in English but the library file
    // keeps "默认分类"; a name the user gave it is kept as given.
    void libraryKeepsTheStoredDefaultName()
    {
        QVERIFY(UiLanguage::apply("en"));
        QTemporaryDir dir;
        const QString file = dir.filePath("library.xml");
        // shownDefault reads entry 0 of the classification combo box, and stored rereads the saved
        // file on each call, so it reflects the latest save.
        auto shownDefault = [](PlayListWidget& p) { return p.findChild<QComboBox*>("comboBox_class")->itemText(0); };
        auto stored = [&] { return qmptest::storedLibrary(file); };
        {
            PlayListWidget panel;
            panel.libraryFile()->setFileName(file);
            QCOMPARE(shownDefault(panel), QString("Default"));
            panel.slot_CreateNewClassify("Films");
            QVERIFY(panel.saveLibrary());
        }
        // On failure the whole stored file is printed.
        QVERIFY2(stored().contains(QStringLiteral("class_name=\"默认分类\"")), qPrintable(stored()));
        QVERIFY(!stored().contains(QStringLiteral("\"Default\"")));
        {
            PlayListWidget panel;
            panel.libraryFile()->setFileName(file);
            QVERIFY(panel.loadLibrary());
            QCOMPARE(shownDefault(panel), QString("Default"));
            // classifyName returns the stored name, not the text shown in the combo box.
            QCOMPARE(panel.classifyName(0), QString("默认分类"));
            // Renaming to the shown text changes nothing; a new name is stored.
            panel.slot_classifyRename("Default", 0);
            QCOMPARE(panel.classifyName(0), QString("默认分类"));
            panel.slot_classifyRename("Mine", 0);
            QCOMPARE(shownDefault(panel), QString("Mine"));
            QVERIFY(panel.saveLibrary());
        }
        QVERIFY(stored().contains(QStringLiteral("class_name=\"Mine\"")));
        // The first apply returns true and the second false, which leaves the interface in
        // Chinese; a renamed classification still shows "Mine".
        QVERIFY(UiLanguage::apply("en") && !UiLanguage::apply("zh"));
        PlayListWidget panel;
        panel.libraryFile()->setFileName(file);
        QVERIFY(panel.loadLibrary());
        QCOMPARE(shownDefault(panel), QString("Mine"));
    }
};

QMP_APP_TEST_MAIN(TestLanguage)
#include "tst_language.moc"
