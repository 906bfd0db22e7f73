// SPDX-License-Identifier: GPL-3.0-or-later
#include "vcl/dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFont>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSpacerItem>
#include <QValidator>
#include <QVBoxLayout>

#include <algorithm>

#include "vcl/winsys.h"

namespace {
// What a window frame's title bar takes besides the title: the window's icon,
// three buttons and their padding, with room to spare.
constexpr int kFrameButtonsWidth = 130;
}  // namespace

void ShowErrorBox(const QString& title, const QString& text) {
  QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, QApplication::activeWindow());
  // The message may quote what a pupil pasted: it is shown as it is, never
  // read as markup.
  box.setTextFormat(Qt::PlainText);
  box.setWindowModality(Qt::ApplicationModal);
  // A short message makes a box narrower than the frame needs to show the
  // title whole: window managers draw it bold and larger than the box's own
  // font, beside the window's icon and three buttons (under openbox's
  // default theme "Matnat" came out as "M… t"). The box sizes itself from
  // its layout, so the width goes in there.
  QFont titleFont = box.font();
  titleFont.setBold(true);
  titleFont.setPixelSize(12);
  const int titleWidth = QFontMetrics(titleFont).horizontalAdvance(title) + kFrameButtonsWidth;
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
    grid->addItem(new QSpacerItem(titleWidth, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                  grid->columnCount());
  // The message labels the box's row of buttons, so that a screen reader says
  // it with the OK button it lands on, whether it has presented the box's
  // window by then or not (Orca takes a window that opens while it handles
  // the click that opened it without a word, and then says only "OK").
  // With a buddy a label reads '&' as a mnemonic: it is doubled to stay.
  auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
  auto* buttons = box.findChild<QDialogButtonBox*>();
  if (label && buttons) {
    label->setText(QString(text).replace(u'&', QStringLiteral("&&")));
    label->setBuddy(buttons);
  }
  SetIconNamesOnShow(&box, QCoreApplication::applicationName());
  box.exec();
}

namespace {

constexpr int kInputBoxLimit = 255;

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

// The input box's rules, applied to every change of its text. QLineEdit would
// cut a paste to its maximum length before any validator sees it, so the
// limit is kept here, after filtering: what goes over it is cut from just
// before the cursor, which ends what was just typed or pasted.
class LineValidator : public QValidator {
 public:
  LineValidator(TCharPredicate accepts, QObject* parent) : QValidator(parent), accepts_(std::move(accepts)) {}

  State validate(QString& input, int& pos) const override {
    QString kept;
    kept.reserve(input.size());
    int keptPos = 0;
    for (qsizetype i = 0; i < input.size(); ++i) {
      char16_t u = input[i].unicode();
      if (u < 0x20 || u == 0x7F) u = u' ';
      else if (accepts_ && !accepts_(u)) continue;
      kept.append(QChar(u));
      if (i < pos) ++keptPos;
    }
    const qsizetype excess = kept.size() - kInputBoxLimit;
    if (excess > 0) {
      qsizetype from = std::max<qsizetype>(0, keptPos - excess);
      const qsizetype to = from + excess;
      // A character outside the basic plane goes whole or stays whole.
      if (from > 0 && IsHighSurrogate(kept[from - 1].unicode())) --from;
      kept.remove(from, to - from);
      keptPos = static_cast<int>(from);
    }
    input = kept;
    pos = std::min(keptPos, static_cast<int>(kept.size()));
    return Acceptable;
  }

 private:
  TCharPredicate accepts_;
};

}  // namespace

QString InputBox(const QString& title, const QString& prompt, const QString& defaultText,
                 const TCharPredicate& accepts) {
  QDialog dialog(QApplication::activeWindow());
  dialog.setWindowTitle(title);
  dialog.setWindowModality(Qt::ApplicationModal);
  SetIconNamesOnShow(&dialog, QCoreApplication::applicationName());

  auto* label = new QLabel(prompt, &dialog);
  label->setObjectName(QStringLiteral("prompt"));
  auto* edit = new QLineEdit(&dialog);
  edit->setObjectName(QStringLiteral("edit"));
  // A screen reader names the box by its prompt.
  label->setBuddy(edit);
  edit->setValidator(new LineValidator(accepts, edit));
  edit->setText(defaultText);
  edit->selectAll();
  auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
  ok->setObjectName(QStringLiteral("ok"));
  ok->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), &dialog);
  cancel->setObjectName(QStringLiteral("cancel"));
  cancel->setAutoDefault(false);
  QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
  QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(label);
  layout->addWidget(edit);
  layout->addLayout(buttons);
  dialog.setMinimumWidth(300);
  dialog.adjustSize();
  if (const QScreen* screen = QApplication::primaryScreen()) {
    QRect r = dialog.frameGeometry();
    r.moveCenter(screen->availableGeometry().center());
    dialog.move(r.topLeft());
  }
  edit->setFocus();
  return dialog.exec() == QDialog::Accepted ? edit->text() : defaultText;
}
