// Style sheet scaling: QssManager::scaleSheet (one pass that copies the text
// between matches) against the literal form of the rule (search, replace in
// place, continue after the replacement), on sheets of the size the player
// ships (~10 kB) and larger. Both must give the same text.
#include "benchreport.h"
#include "ui/chrome/qssmanager.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QRegularExpression>

#include <cstdio>

namespace {

QString makeSheet(int bytes)
{
    const QString rule = "QPushButton#pushButton_%1 { min-width: 24px; min-height: 24px; "
                         "border: 1px solid #4a4a4a; padding: 0px 9px 0px 9px; font: 9pt; "
                         "image: url(:/image/ctrl/play.png); }\n"
                         "QPushButton#pushButton_%1:hover { border-radius: 3px; }\n";
    QString s;
    for (int i = 0; s.size() < bytes; ++i) s += rule.arg(i);
    return s;
}

QString inPlace(const QString& sheet, double s)
{
    static const QRegularExpression re(QStringLiteral("(\\d+)px"));
    QString out = sheet;
    int pos = 0;
    for (;;) {
        const QRegularExpressionMatch m = re.match(out, pos);
        if (!m.hasMatch()) break;
        const QString rep = QString::number(m.captured(1).toLongLong() * s, 'g', 6) + QStringLiteral("px");
        out.replace(m.capturedStart(0), m.capturedLength(0), rep);
        pos = m.capturedStart(0) + rep.size();
    }
    return out;
}

template <typename Fn>
double timeIt(int reps, Fn fn)
{
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < reps; ++i) fn();
    return t.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    for (int size : {10 * 1024, 100 * 1024}) {
        const QString sheet = makeSheet(size);
        if (QssManager::scaleSheet(sheet, 1.25) != inPlace(sheet, 1.25)) {
            std::fprintf(stderr, "bench qss: results differ\n");
            return 1;
        }
        const int reps = size > 50000 ? 5 : 50;
        volatile int sink = 0;
        const double ours = timeIt(reps, [&] { sink += QssManager::scaleSheet(sheet, 1.25).size(); });
        const double base = timeIt(reps, [&] { sink += inPlace(sheet, 1.25).size(); });
        benchReport("qss_scale_sheet", sheet.size(), ours / reps, base / reps);
    }
    return 0;
}
