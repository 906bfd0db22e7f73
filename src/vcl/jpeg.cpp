// SPDX-License-Identifier: GPL-3.0-or-later
#include "vcl/jpeg.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace {
// libjpeg is given only pub and hands back a pointer to it. OnError casts that pointer to the
// whole struct, so pub must stay the first member.
struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void OnError(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  // error_exit must not return to libjpeg, so control goes back to the setjmp in DecodeJpeg, with
  // the message already stored.
  std::longjmp(err->jump, 1);
}

void OnMessage(j_common_ptr, int) {}  // warnings stay quiet
}  // namespace

QImage DecodeJpeg(const QByteArray& data, QString* error) {
  if (data.isEmpty()) {
    if (error) *error = QStringLiteral("no picture data");
    return {};
  }
  // Zeroed so that jpeg_destroy_decompress finds no memory manager to free when
  // jpeg_create_decompress itself fails.
  jpeg_decompress_struct cinfo{};
  ErrorManager err{};
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = OnError;
  err.pub.emit_message = OnMessage;
  // Everything the jump may come back to is set up before setjmp and not changed after.
  QImage* volatile image = new QImage;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    delete image;
    if (error) *error = QString::fromLocal8Bit(err.message);
    return {};
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(data.constData()),
               static_cast<unsigned long>(data.size()));
  jpeg_read_header(&cinfo, TRUE);
  // Set after the header is read, which fills in a default, and before decompression starts, which
  // acts on it.
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  *image = QImage(static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height),
                  QImage::Format_RGB888);
  if (image->isNull()) {
    jpeg_destroy_decompress(&cinfo);
    delete image;
    if (error) *error = QStringLiteral("picture too large");
    return {};
  }
  while (cinfo.output_scanline < cinfo.output_height) {
    // The image gives the address of each row because its rows are padded to four bytes: 5 pixels
    // are 15 bytes but take 16.
    JSAMPROW row = image->scanLine(static_cast<int>(cinfo.output_scanline));
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  // The picture is moved out before its heap holder is deleted.
  QImage result = std::move(*image);
  delete image;
  return result;
}
