/*
 * The link-import dialog: OK, or Enter in the link field, checks the pasted link in three steps.
 * On the first failure it shows a message and stays open with both fields kept for correction.
 * Otherwise it emits the key and a name, clears both fields and closes. linkKeyOf and linkNameOf
 * are static and use no dialog state.
 */
#include "ui/dialogs/linkwidget.h"

#include "bridge/logcategories.h"
#include "ui_linkwidget.h"

#include "net/encnet.h"

#include "library/usermessage.h"
#include "ui/chrome/framelesshelper.h"
#include "ui/chrome/qssmanager.h"
#include "ui/chrome/shadowproxy.h"
#include "ui/playlist/messageboxsink.h"

#include <QDebug>
#include <QShortcut>
#include <QUrl>
#include <QUrlQuery>

namespace {
// The cap on a link name, counted in UTF-16 code units.
constexpr int kMaxName = 255;
}

LinkWidget::LinkWidget(QWidget* parent) : QWidget(parent), ui(new Ui::LinkWidget)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setWindowModality(Qt::ApplicationModal);
    auto* qss = new QssManager(this, true);
    qss->loadStyleSheet(QStringLiteral(":/css/link-widget.css"));
    connect(ui->lineEdit_link_input, &QLineEdit::returnPressed, this, &LinkWidget::on_pushButton_ok_clicked);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &LinkWidget::on_pushButton_cancel_clicked);
    auto* frameless = new FramelessHelper(this, this);
    frameless->shadow()->setShadowVisible(false);
}

LinkWidget::~LinkWidget() { delete ui; }

QList<QWidget*> LinkWidget::dragExcludedWidgets() const
{
    return {ui->lineEdit_link_input, ui->lineEdit_link_name, ui->pushButton_cancel, ui->pushButton_ok};
}

bool LinkWidget::isMoveArea(int x, int y)
{
    const QPoint global(x, y);
    for (QWidget* w : dragExcludedWidgets()) {
        if (w && w->isVisible() && w->rect().contains(w->mapFromGlobal(global))) return false;
    }
    return true;
}

QString LinkWidget::linkKeyOf(const QString& link)
{
    const int q = link.indexOf(QLatin1Char('?'));
    QString query = q >= 0 ? link.mid(q + 1) : link;
    const int hash = query.indexOf(QLatin1Char('#'));
    if (hash >= 0) query.truncate(hash);
    const QStringList values =
        QUrlQuery(query).allQueryItemValues(QStringLiteral("uuid"), QUrl::FullyDecoded);
    // No uuid value, or two or more, gives an empty key, which the caller rejects.
    if (values.size() != 1) return QString();
    return values.first().trimmed();
}

QString LinkWidget::linkNameOf(const QString& typed, const QDateTime& now)
{
    QString name;
    for (const QChar c : typed) {
        // Control characters and the noncharacters U+FFFE and U+FFFF are dropped before trimming.
        if (c.category() == QChar::Other_Control || c == QChar(0xFFFE) || c == QChar(0xFFFF)) continue;
        name += c;
    }
    name = name.trimmed();
    if (name.size() > kMaxName) {
        name.truncate(kMaxName);
        // Cutting at kMaxName can leave a lone high surrogate at the end. It is dropped as well,
        // which leaves 254 units.
        if (name.at(name.size() - 1).isHighSurrogate()) name.chop(1);
    }
    if (name.isEmpty())
        name = now.toString(QStringLiteral("yyyyMMdd_HHmmss")) + tr(" 云加密文件");
    return name;
}

void LinkWidget::on_pushButton_ok_clicked()
{
    const QString typedName = ui->lineEdit_link_name->text();
    const QString link = ui->lineEdit_link_input->text();
    // The link's key opens its files: it is not written to the debug output.
    qCDebug(lcUi) << "[link] ok:" << link.size() << "chars";
    // This runs before the first showUserMessage below, so each message on this path has somewhere
    // to go.
    MessageBoxSink::installIfNone();
    if (link.isEmpty()) {
        showUserMessage(tr("提示"), tr("请输入云加密链接"));
        return;
    }
    const QString key = linkKeyOf(link);
    // Both tests must pass: the text contains "uuid=" literally, and it yields exactly one
    // non-blank value.
    if (!link.contains(QLatin1String("uuid=")) || key.isEmpty()) {
        showUserMessage(tr("提示"), tr("请输入云加密有效的链接"));
        return;
    }
    // A link of another service would hand that service this link's key.
    const QString problem = EncNet::linkProblem(link);
    if (!problem.isEmpty()) {
        showUserMessage(tr("提示"), problem);
        return;
    }
    // The import's own dialog takes over: this one is out of the way first.
    hide();
    // The signal carries the key, not the whole link, and a name built from the typed text at this
    // moment.
    emit sig_addLink(key, linkNameOf(typedName, QDateTime::currentDateTime()));
    ui->lineEdit_link_input->clear();
    ui->lineEdit_link_name->clear();
    close();
}

// Cancel clears both fields, so the next opening starts empty.
void LinkWidget::on_pushButton_cancel_clicked()
{
    ui->lineEdit_link_input->clear();
    ui->lineEdit_link_name->clear();
    close();
}
