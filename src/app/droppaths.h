#pragma once
// What a drag from the file manager carries that the player can take: the
// local files and folders among its URLs. Text, remote addresses and
// anything else give nothing.
#include <QStringList>

class QMimeData;

QStringList localPathsFromDrop(const QMimeData* data);
