#pragma once
// PlaylistSortWidget: the popup under the panel's sort button with the three
// sort orders; choosing one reports it and closes the popup.
#include <QWidget>

class QButtonGroup;

namespace Ui {
class PlaylistSortWidget;
}

class PlaylistSortWidget : public QWidget
{
    Q_OBJECT
public:
    // Sort types, as carried by sig_sortType and stored in the library file.
    enum SortType { ByTime = 1, ByName = 2, ByType = 3 };

    explicit PlaylistSortWidget(QWidget* parent = nullptr);
    ~PlaylistSortWidget() override;

    // Checks the option of that type without emitting anything; other values
    // change nothing.
    void setCheckedType(int type);
    int checkedType() const;
    // Shows the popup with its top-left corner at the horizontal middle of
    // `button`, just under it.
    void showUnder(const QWidget* button);

signals:
    void sig_sortType(int type);

public slots:
    void slot_checkBox(int id);

private:
    Ui::PlaylistSortWidget* ui;
    QButtonGroup* m_group;
};
