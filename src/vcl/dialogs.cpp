#include "vcl/dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QValidator>
#include <QVBoxLayout>

#include "quiz/cp1251.h"

void ShowErrorBox(const QString& title, const QString& text) {
  QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, QApplication::activeWindow());
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}

namespace {
class Windows1251LineValidator : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& input, int&) const override {
    for (QChar& c : input) {
      const char16_t u = c.unicode();
      if (u < 0x20 || u == 0x7F) c = u' ';
      else if (!quiz::CanEncodeCp1251(u)) return Invalid;
    }
    return Acceptable;
  }
};
}  // namespace

QString InputBox(const QString& title, const QString& prompt, const QString& defaultText, InputFilter filter) {
  QDialog dialog(QApplication::activeWindow());
  dialog.setWindowTitle(title);
  dialog.setWindowModality(Qt::ApplicationModal);

  auto* label = new QLabel(prompt, &dialog);
  label->setObjectName(QStringLiteral("prompt"));
  auto* edit = new QLineEdit(&dialog);
  edit->setObjectName(QStringLiteral("edit"));
  edit->setMaxLength(255);
  if (filter == InputFilter::Windows1251Line) edit->setValidator(new Windows1251LineValidator(edit));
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
