/*
 * A popup of three exclusive check boxes whose button-group ids are the sort types. A click on one
 * emits sig_sortType with that id and closes the popup. setCheckedType and checkedType set or read
 * the choice without a signal.
 */
#include "ui/playlist/playlistsortwidget.h"

#include "ui_playlistsortwidget.h"

#include <QButtonGroup>

PlaylistSortWidget::PlaylistSortWidget(QWidget* parent)
    : QWidget(parent), ui(new Ui::PlaylistSortWidget), m_group(new QButtonGroup(this))
{
    ui->setupUi(this);
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    m_group->setExclusive(true);
    m_group->addButton(ui->checkBox_time, ByTime);
    m_group->addButton(ui->checkBox_name, ByName);
    m_group->addButton(ui->checkBox_type, ByType);
    // Time order is checked from the start, so checkedType reports ByTime until another option is
    // chosen.
    ui->checkBox_time->setChecked(true);
    connect(m_group, &QButtonGroup::idClicked, this, &PlaylistSortWidget::slot_checkBox);
}

PlaylistSortWidget::~PlaylistSortWidget() { delete ui; }

void PlaylistSortWidget::setCheckedType(int type)
{
    if (QAbstractButton* b = m_group->button(type)) b->setChecked(true);
}

int PlaylistSortWidget::checkedType() const { return m_group->checkedId(); }

void PlaylistSortWidget::showUnder(const QWidget* button)
{
    if (button) {
        const QPoint topLeft = button->mapToGlobal(QPoint(0, 0));
        move(topLeft.x() + button->width() / 2, topLeft.y() + button->height());
    }
    show();
}

void PlaylistSortWidget::slot_checkBox(int id)
{
    emit sig_sortType(id);
    close();
}
