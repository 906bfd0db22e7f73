// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Decoding a JPEG with libjpeg directly, from memory. Errors inside libjpeg
// come back as an empty image and a message; they never end the process.

#include <QByteArray>
#include <QImage>
#include <QString>

QImage DecodeJpeg(const QByteArray& data, QString* error = nullptr);
