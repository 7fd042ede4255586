#pragma once
// The text of the box shown when a file cannot be played. A local file keeps
// the two texts of the play controls (the file is there but cannot be
// played; or it is not there: renamed, deleted or moved). A cloud file says
// what happened to its stream, naming the file: the connection broke off,
// the service stopped sending (or sent too slowly), the service could not be
// reached, its certificate was refused (the same three texts as the service
// calls), the service refused the file (its HTTP status), or the bytes that
// came could not be played. No widget is involved.
#include "player/cloudstream.h"

#include <QString>

namespace player {

// address: what was handed to the player; localFileExists: whether a file
// is at that path; failure: MediaPlayer::streamFailure(); name: the row's
// name (for a cloud file; may be empty).
QString playFailureText(const QString& address, bool localFileExists, const CloudFailure& failure,
                        const QString& name);

} // namespace player
