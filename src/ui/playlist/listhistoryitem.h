#pragma once
// ListHistoryItem: the widget of one play-history row: the file's name, the
// date it was last started and a delete button.
#include <QWidget>

class QTreeWidgetItem;

namespace Ui {
class ListHistoryItem;
}

class ListHistoryItem : public QWidget
{
    Q_OBJECT
public:
    ListHistoryItem(const QString& name, QTreeWidgetItem* item, QWidget* parent = nullptr);
    ~ListHistoryItem() override;

    QTreeWidgetItem* treeItem() const { return m_item; }
    QString name() const { return m_name; }
    QString date() const { return m_date; }
    // Shows the given text unchanged as the date.
    void setDate(const QString& date);
    // The date becomes now, "yyyy-MM-dd HH:mm:ss".
    void refreshDate();

signals:
    void sig_delete(QTreeWidgetItem* item);

public slots:
    void on_toolButton_delete_clicked();

protected:
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void elideName();

    Ui::ListHistoryItem* ui;
    QTreeWidgetItem* m_item;
    QString m_name;
    QString m_date;
};
