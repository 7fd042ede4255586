/*
 * Builds a read-only four-column table from Shortcuts::table() and sizes it once, in the
 * constructor, to show every row, or at most three quarters of the screen height with a scroll
 * bar. keyItem and actionItem map an entry's position back to its cells using the same split as
 * the constructor.
 */
#include "ui/dialogs/shortcutsdialog.h"

#include "playback/shortcuts.h"
#include "ui/chrome/qssmanager.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QScrollBar>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

ShortcutsDialog::ShortcutsDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ShortcutsDialog"));
    setWindowTitle(tr("快捷键"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    m_table = new QTableWidget(this);
    m_table->setObjectName(QStringLiteral("table_shortcuts"));
    m_table->setColumnCount(4);
    m_table->setHorizontalHeaderLabels({tr("按键"), tr("功能"), tr("按键"), tr("功能")});
    m_table->verticalHeader()->hide();
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setFocusPolicy(Qt::NoFocus);
    m_table->setShowGrid(false);
    m_table->setWordWrap(false);

    const QVector<Shortcuts::Entry>& rows = Shortcuts::table();
    // The entries are split into two halves: the first half runs down columns 0–1 and the rest
    // down columns 2–3. With 7 entries, half is 4; entries 0–3 fill rows 0–3 on the left, and
    // entries 4–6 fill rows 0–2 on the right.
    const int half = (rows.size() + 1) / 2;
    m_table->setRowCount(half);
    for (int i = 0; i < rows.size(); ++i) {
        const int column = i < half ? 0 : 2;
        m_table->setItem(i % half, column, new QTableWidgetItem(Shortcuts::keyText(rows.at(i))));
        m_table->setItem(i % half, column + 1, new QTableWidgetItem(Shortcuts::actionText(rows.at(i))));
    }
    // The empty cells, such as the last right-hand row when the count is odd, get blank items, so
    // item(r, c) is non-null for every cell.
    for (int r = 0; r < half; ++r)
        for (int c = 0; c < 4; ++c)
            if (!m_table->item(r, c)) m_table->setItem(r, c, new QTableWidgetItem);

    auto* close = new QPushButton(tr("关闭"), this);
    close->setObjectName(QStringLiteral("pushButton_close"));
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);
    layout->addWidget(m_table);
    layout->addLayout(buttons);

    auto* qss = new QssManager(this, true);
    qss->loadStyleSheet(QStringLiteral(":/css/shortcuts-dialog.css"));

    // Every row and column in sight, measured with the style sheet applied.
    ensurePolished();
    // Polishing first applies the style sheet's fonts and padding, so the content-based sizes
    // below measure what is actually drawn.
    m_table->ensurePolished();
    m_table->horizontalHeader()->ensurePolished();
    m_table->resizeColumnsToContents();
    m_table->resizeRowsToContents();
    const double s = QssManager::scaleFactor();
    // A little air after each action before the next pair of columns.
    m_table->setColumnWidth(1, m_table->columnWidth(1) + int(24 * s));
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The height adds the header, both frame edges and each row. The width adds both frame edges
    // and each column, including the 24 scaled pixels added to column 1.
    int height = m_table->horizontalHeader()->sizeHint().height() + 2 * m_table->frameWidth();
    for (int i = 0; i < m_table->rowCount(); ++i) height += m_table->rowHeight(i);
    int width = 2 * m_table->frameWidth();
    for (int c = 0; c < m_table->columnCount(); ++c) width += m_table->columnWidth(c);
    // On a small screen the list scrolls rather than leaving it.
    const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    // Without any screen, room equals height, so the scroll-bar branch is never taken.
    const int room = screen ? screen->availableGeometry().height() * 3 / 4 : height;
    if (height > room) {
        m_table->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // The scroll bar's width is added to the minimum width so that it does not squeeze the
        // columns.
        width += m_table->verticalScrollBar()->sizeHint().width();
        height = room;
    } else {
        m_table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    // Eight scaled pixels of slack go beyond the measured width.
    m_table->setMinimumSize(width + int(8 * s), height);
}

QTableWidgetItem* ShortcutsDialog::keyItem(int index) const
{
    const int half = m_table->rowCount();
    // Indexes from 0 to 2*rowCount-1 are accepted; anything outside that range, or an empty table,
    // gives null.
    if (index < 0 || half == 0 || index >= 2 * half) return nullptr;
    return m_table->item(index % half, index < half ? 0 : 2);
}

QTableWidgetItem* ShortcutsDialog::actionItem(int index) const
{
    const int half = m_table->rowCount();
    if (index < 0 || half == 0 || index >= 2 * half) return nullptr;
    return m_table->item(index % half, index < half ? 1 : 3);
}
