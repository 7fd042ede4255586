#pragma once
// What the Chinese and the English passes look at alike: a menu popped up
// on the screen and saved as <lang>_<dpi>_<name>.png, every text within its
// entry, and the cells of a table that are too narrow for their text.
#include "qmptest.h"
#include "ui/chrome/qssmanager.h"

#include <QAction>
#include <QMenu>
#include <QScreen>
#include <QTableWidget>
#include <QTest>

namespace menulook {

inline QString dpiTag() { return QssManager::scaleFactor() > 1.2 ? QStringLiteral("144") : QStringLiteral("96"); }

// Waits for the menu on the screen, saves it, and lists the entries whose
// text is wider than the entry (or that the menu never showed).
inline QStringList shownMenuFaults(QMenu* menu, const QString& lang, const QString& name)
{
    if (!menu || !QTest::qWaitForWindowExposed(menu)) return {QStringLiteral("the menu %1 was not shown").arg(name)};
    QTest::qWait(300);
    qmptest::saveScreenshot(menu->screen()->grabWindow(menu->winId()).toImage(),
                            lang + QLatin1Char('_') + dpiTag() + QLatin1Char('_') + name);
    QStringList out;
    for (QAction* a : menu->actions())
        if (!a->isSeparator() && menu->fontMetrics().horizontalAdvance(a->text()) >= menu->actionGeometry(a).width())
            out << QStringLiteral("\"%1\" is cut").arg(a->text());
    return out;
}

// Cells whose text is wider than the cell, or that lie outside the view.
inline QStringList clippedCells(QTableWidget* table)
{
    QStringList out;
    const QFontMetrics fm(table->font());
    for (int r = 0; r < table->rowCount(); ++r)
        for (int c = 0; c < table->columnCount(); ++c) {
            QTableWidgetItem* item = table->item(r, c);
            if (!item) continue;
            const QRect cell = table->visualItemRect(item);
            const int need = fm.horizontalAdvance(item->text());
            if (need > cell.width())
                out << QStringLiteral("\"%1\": needs %2 px, has %3").arg(item->text()).arg(need).arg(cell.width());
            if (!table->viewport()->rect().contains(cell))
                out << QStringLiteral("\"%1\": out of sight").arg(item->text());
        }
    return out;
}

} // namespace menulook
