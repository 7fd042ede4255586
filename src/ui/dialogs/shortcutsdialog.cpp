#include "ui/dialogs/shortcutsdialog.h"

#include "playback/shortcuts.h"
#include "ui/chrome/qssmanager.h"

#include <QHeaderView>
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
    m_table->setColumnCount(2);
    m_table->setHorizontalHeaderLabels({tr("按键"), tr("功能")});
    m_table->verticalHeader()->hide();
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setFocusPolicy(Qt::NoFocus);
    m_table->setShowGrid(false);
    m_table->setWordWrap(false);

    const QVector<Shortcuts::Entry>& rows = Shortcuts::table();
    m_table->setRowCount(rows.size());
    for (int i = 0; i < rows.size(); ++i) {
        m_table->setItem(i, 0, new QTableWidgetItem(Shortcuts::keyText(rows.at(i))));
        m_table->setItem(i, 1, new QTableWidgetItem(Shortcuts::actionText(rows.at(i))));
    }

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

    // Every row and both columns in sight, without scrolling.
    m_table->resizeColumnsToContents();
    m_table->resizeRowsToContents();
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    int height = m_table->horizontalHeader()->height() + 2 * m_table->frameWidth();
    for (int i = 0; i < m_table->rowCount(); ++i) height += m_table->rowHeight(i);
    int width = 2 * m_table->frameWidth();
    for (int c = 0; c < m_table->columnCount(); ++c) width += m_table->columnWidth(c);
    const double s = QssManager::scaleFactor();
    m_table->setMinimumSize(width + int(40 * s), height);
}
