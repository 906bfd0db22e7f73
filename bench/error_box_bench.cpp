// SPDX-License-Identifier: GPL-3.0-or-later
// How long the error box for a pasted answer of a million digits takes: the
// conversion of the whole text, the message, and the box shown and painted
// once. Prints the median of several runs and the box's size.
// Usage: matnat-error-box-bench [DIGITS] (QT_QPA_PLATFORM=offscreen without a display)

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sys/sysutils.h"
#include "vcl/dialogs.h"
#include "vcl/text.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const int digits = argc > 1 ? std::atoi(argv[1]) : 1000000;
  const QString pasted(digits, u'9');
  std::vector<double> ms;
  QSize size;
  for (int run = 0; run < 7; ++run) {
    QElapsedTimer clock;
    clock.start();
    QTimer::singleShot(0, [&] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        box->grab();  // painted once
        size = box->frameGeometry().size();
        ms.push_back(clock.nsecsElapsed() / 1e6);
        box->accept();
      }
    });
    try {
      StrToInt(pasted);
    } catch (const Exception& e) {
      ShowErrorBox(QStringLiteral("Matnat"), QStr(e.Message()));
    }
  }
  std::sort(ms.begin(), ms.end());
  std::printf("error box for %d pasted digits: median %.1f ms over %zu runs, box %dx%d px\n", digits,
              ms.empty() ? -1.0 : ms[ms.size() / 2], ms.size(), size.width(), size.height());
  return ms.empty() ? 1 : 0;
}
