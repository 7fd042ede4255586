#pragma once
// Making a saved file durable: its data on the disk before it replaces the
// old one, and the folder's entry for it after the replacement, so that a
// power cut leaves either the old or the new file, never neither. Error
// numbers are the system's (errno); 0 means none.
#include <QString>

namespace platform {

// Whether the open file `fd` holds exactly `bytes` bytes (a write cut short
// leaves it shorter); false with *error set when it cannot be asked.
bool fileHoldsBytes(int fd, qint64 bytes, int* error);

// Waits until the file's data is on the disk.
bool syncFile(int fd, int* error);

// Waits until the entries of the folder (a file just renamed into it) are
// on the disk.
bool syncFolder(const QString& folder, int* error);

// Whether the error means the disk, or the user's share of it, is full.
bool isOutOfSpace(int error);

} // namespace platform
