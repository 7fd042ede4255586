#include "ui/chrome/qssmanager.h"

#include <QFile>
#include <QGuiApplication>
#include <QLayout>
#include <QRegularExpression>
#include <QScreen>
#include <QWidget>

QssManager::QssManager(QObject* widget, bool scaleLayouts) : QObject(widget)
{
    if (scaleLayouts) {
        if (auto* w = qobject_cast<QWidget*>(widget)) scaleWidgetLayouts(w, scaleFactor());
    }
}

double QssManager::scaleFactor()
{
    bool ok = false;
    const double forced = qEnvironmentVariable("QMP_SCALE").toDouble(&ok);
    if (ok && forced > 0) return forced;
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return 1.0;
    return screen->logicalDotsPerInch() / 96.0;
}

void QssManager::loadStyleSheet(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return;
    const QString text = QString::fromUtf8(f.readAll());
    if (auto* w = qobject_cast<QWidget*>(parent())) w->setStyleSheet(scaleSheet(text, scaleFactor()));
    f.close();
}

QString QssManager::scaleSheet(const QString& sheet, double s)
{
    if (!(s > 1.0)) return sheet;
    // Every integer pixel size n becomes n*s ('g', 6 digits) followed by "px".
    // The search goes on after each replacement, i.e. over the original text
    // only, so one pass that copies the text between matches gives the same
    // result in linear time.
    static const QRegularExpression re(QStringLiteral("(\\d+)px"));
    QString out;
    out.reserve(sheet.size() + sheet.size() / 8);
    int last = 0;
    QRegularExpressionMatchIterator it = re.globalMatch(sheet);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += sheet.midRef(last, m.capturedStart(0) - last);
        out += QString::number(double(m.capturedRef(1).toLongLong()) * s, 'g', 6);
        out += QLatin1String("px");
        last = m.capturedEnd(0);
    }
    out += sheet.midRef(last);
    return out;
}

void QssManager::scaleWidgetLayouts(QWidget* widget, double s)
{
    if (!widget) return;
    if (QLayout* l = widget->layout()) scaleLayout(l, s);
    for (QObject* child : widget->children()) {
        if (auto* w = qobject_cast<QWidget*>(child)) scaleWidgetLayouts(w, s);
    }
}

void QssManager::scaleLayout(QLayout* layout, double s)
{
    if (!layout) return;
    const QMargins m = layout->contentsMargins();
    layout->setContentsMargins(int(m.left() * s), int(m.top() * s), int(m.right() * s),
                               int(m.bottom() * s));
    const int sp = layout->spacing();
    layout->setSpacing(int(sp * s));
    for (QObject* child : layout->children()) {
        if (auto* l = qobject_cast<QLayout*>(child)) scaleLayout(l, s);
    }
}
