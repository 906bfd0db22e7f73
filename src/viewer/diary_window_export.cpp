// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer window's export and print actions: the CSV of the rows shown,
// the report printed or saved as PDF, and the dialogs that ask where.
#include "viewer/diary_window.h"

#include <QChartView>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProgressDialog>
#include <QSaveFile>

#include <algorithm>
#include <memory>
#include <optional>

#include "viewer/charts.h"
#include "viewer/diary_window_parts.h"
#include "viewer/export.h"

namespace viewer {
namespace {

const QString kNoPrinterText = QStringLiteral(
    "Принтер не найден: в системе не установлен ни один принтер.\n"
    "Установите принтер или сохраните отчёт в PDF (Файл → Сохранить отчёт в PDF…) "
    "и напечатайте его на другом компьютере.");

// Hands what the PDF writer writes on to the file and keeps the first write
// the file did not take whole: a disk that fills up takes part of a write
// and says nothing (the writer would go on and the file be cut short), the
// rest then fails with the reason. Nothing more is taken after that.
class WholeWrites : public QIODevice {
 public:
  explicit WholeWrites(QFileDevice& file) : file_(file) { open(QIODevice::WriteOnly); }
  // Why the file took no more, or nothing while it takes all.
  QString Failure() const { return failure_; }
  // What the file holds back goes to the disk.
  bool Flush() {
    if (failure_.isEmpty() && !file_.flush()) failure_ = file_.errorString();
    return failure_.isEmpty();
  }

 protected:
  qint64 readData(char*, qint64) override { return -1; }
  qint64 writeData(const char* data, qint64 size) override {
    for (qint64 done = 0; failure_.isEmpty() && done < size;) {
      const qint64 n = file_.write(data + done, size - done);
      if (n <= 0) failure_ = file_.error() == QFileDevice::NoError ? QStringLiteral("файл не принял запись") : file_.errorString();
      else done += n;
    }
    return failure_.isEmpty() ? size : -1;
  }

 private:
  QFileDevice& file_;
  QString failure_;
};

QImage ChartImage(QChart* chart, QSize size) {
  QChartView view(chart);
  view.setRenderHint(QPainter::Antialiasing);
  view.resize(size);
  return view.grab().toImage();
}

}  // namespace

QString DiaryWindow::ShownText() const {
  const RowFilter& f = table_.Filter();
  const QString who = f.Name.trimmed().isEmpty() ? QStringLiteral("все ученики")
                                                 : QStringLiteral("имя содержит «%1»").arg(CellText(f.Name.trimmed()));
  return QStringLiteral("Показаны: %1. Файлов: %2.").arg(who).arg(FileCount());
}

QString DiaryWindow::PeriodText() const {
  const RowFilter& f = table_.Filter();
  std::optional<std::int64_t> first, last;
  for (const PupilSummary& p : summary_.Pupils())
    for (const PupilRun& run : p.Runs)
      if (run.When) {
        first = first ? std::min(*first, *run.When) : *run.When;
        last = last ? std::max(*last, *run.When) : *run.When;
      }
  const std::optional<QDate> from = f.From ? f.From : first ? std::optional(DayOf(*first)) : std::nullopt;
  const std::optional<QDate> to = f.To ? f.To : last ? std::optional(DayOf(*last)) : std::nullopt;
  if (!from || !to) return QStringLiteral("Даты: нет ни одной попытки с датой.");
  return QStringLiteral("Даты: с %1 по %2.").arg(from->toString(kDateFormat), to->toString(kDateFormat));
}

// Written a part at a time, the window answering between the parts, with a
// progress bar once it takes more than a second; beside the target until
// the last part is on the disk, so that a failure or a cancel leaves what
// was there before.
bool DiaryWindow::ExportCsv(const QString& path) {
  constexpr int kPartRows = 5000;
  QSaveFile out(path);
  CsvWriter csv(table_);
  QString why;
  if (out.open(QIODevice::WriteOnly)) {
    // The file's name, not its path, which can be longer than the screen.
    QProgressDialog progress(QStringLiteral("Запись таблицы в %1…").arg(QFileInfo(path).fileName()),
                             QStringLiteral("Отменить"), 0, csv.Total(), this);
    progress.setWindowTitle(windowTitle());
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(1000);
    progress.setAutoReset(false);
    progress.setValue(0);
    while (!csv.Finished() && !progress.wasCanceled() && csv.WriteSome(out, kPartRows)) {
      progress.setValue(csv.Done());
      // Until the bar shows (and blocks the window), keys and clicks wait.
      QCoreApplication::processEvents(progress.isVisible() ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    }
    if (progress.wasCanceled()) {
      out.cancelWriting();
      Tell(QStringLiteral("Экспорт в CSV отменён: %1 не записан").arg(QDir::toNativeSeparators(path)));
      return false;
    }
    if (csv.Stale()) why = QStringLiteral("файлы прочитаны заново во время записи, запишите таблицу ещё раз");
    else if (!csv.Finished()) why = out.errorString();
  } else {
    why = out.errorString();
  }
  if (!why.isEmpty() || !out.commit()) {
    if (why.isEmpty()) why = out.errorString();
    out.cancelWriting();
    QMessageBox::warning(this, windowTitle(), QStringLiteral("Не удалось записать %1: %2").arg(QDir::toNativeSeparators(path), why));
    return false;
  }
  Tell(QStringLiteral("Записано строк: %1 в %2").arg(csv.Total()).arg(QDir::toNativeSeparators(path)));
  ReturnFreedMemory();
  return true;
}

ReportText DiaryWindow::MakeReportText() const {
  const std::vector<const PupilSummary*> chosen = ChosenPupils();
  return ReportText{ShownText(), PeriodText(), ProgressChartText(chosen, summary_.Pupils()),
                    DistributionChartText(LastScoreDistribution(summary_.Pupils()))};
}

// What the report shows is taken at once (the charts built for paper and
// drawn, the words and the summary: a chart built in one part and drawn in
// another would be laid out meanwhile without its view), then it is printed
// a part at a time, the window answering between the parts, with a
// progress bar once it takes more than a second: the document made, the
// steps of its layout, then each page.
DiaryWindow::Printed DiaryWindow::PrintReport(QPagedPaintDevice& device, const QString& label,
                                              const std::function<QString()>& fault, QString& why) {
  QImage progressImage, distributionImage;
  QString html;
  {
    const PaperCharts paper;
    progressImage = ChartImage(BuildProgressChart(ChosenPupils(), summary_.Pupils()), QSize(1000, 520));
    distributionImage = ChartImage(BuildDistributionChart(LastScoreDistribution(summary_.Pupils())), QSize(1000, 460));
    html = ReportHtml(summary_, MakeReportText());
  }
  // The document made of the HTML, then the steps of its layout.
  constexpr int kBeforePages = 1 + ReportPrinter::kLayOutSteps;
  QProgressDialog progress(label, QStringLiteral("Отменить"), 0, kBeforePages + 1, this);
  progress.setWindowTitle(windowTitle());
  progress.setWindowModality(Qt::WindowModal);
  progress.setMinimumDuration(1000);
  progress.setAutoReset(false);
  progress.setValue(0);
  std::optional<ReportPrinter> report;
  Printed printed = Printed::Whole;
  for (int part = 0;; ++part) {
    // Until the bar shows (and blocks the window), keys and clicks wait.
    QCoreApplication::processEvents(progress.isVisible() ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    if (progress.wasCanceled()) {
      printed = Printed::Cancelled;
      break;
    }
    why = fault();
    if (!why.isEmpty()) {
      printed = Printed::Failed;
      break;
    }
    if (part == 0) {
      report.emplace(device, html, progressImage, distributionImage);
      html.clear();
    } else if (!report->LaidOut()) {
      if (!report->LayOutSome()) {
        printed = Printed::Failed;
        break;
      }
      if (report->LaidOut()) progress.setMaximum(kBeforePages + report->Total());
    } else if (report->Finished()) {
      break;
    } else if (!report->PrintSome(1)) {
      printed = Printed::Failed;
      break;
    }
    progress.setValue(part + 1);
  }
  // A printer's job that was cancelled is not sent.
  if (printed == Printed::Cancelled)
    if (auto* printer = dynamic_cast<QPrinter*>(&device)) printer->abort();
  if (report && !report->End() && printed == Printed::Whole) printed = Printed::Failed;
  if (printed != Printed::Cancelled && why.isEmpty()) why = fault();
  if (printed == Printed::Whole && !why.isEmpty()) printed = Printed::Failed;
  if (printed == Printed::Failed && why.isEmpty()) why = QStringLiteral("отчёт не составлен");
  return printed;
}

// Written as it is printed, a page at a time, beside the target until the
// document has ended on the disk and put in its place only then, so that a
// full disk, another failure or a cancel leaves what was there before.
bool DiaryWindow::SavePdf(const QString& path) {
  QSaveFile out(path);
  QString why;
  Printed printed = Printed::Failed;
  if (out.open(QIODevice::WriteOnly)) {
    WholeWrites checked(out);
    QPdfWriter pdf(&checked);
    pdf.setTitle(windowTitle());
    pdf.setCreator(QStringLiteral("matnat-diary"));
    pdf.setPageSize(QPageSize(QPageSize::A4));
    // The file's name, not its path, which can be longer than the screen.
    printed = PrintReport(pdf, QStringLiteral("Запись отчёта в %1…").arg(QFileInfo(path).fileName()),
                          [&checked] { return checked.Failure(); }, why);
    if (printed == Printed::Whole && !checked.Flush()) {
      printed = Printed::Failed;
      why = checked.Failure();
    }
  } else {
    why = out.errorString();
  }
  if (printed == Printed::Cancelled) {
    out.cancelWriting();
    Tell(QStringLiteral("Сохранение отчёта отменено: %1 не записан").arg(QDir::toNativeSeparators(path)));
    return false;
  }
  if (printed != Printed::Whole || !out.commit()) {
    if (why.isEmpty()) why = out.errorString();
    out.cancelWriting();
    QMessageBox::warning(this, windowTitle(), QStringLiteral("Не удалось записать %1: %2").arg(QDir::toNativeSeparators(path), why));
    return false;
  }
  Tell(QStringLiteral("Отчёт записан в %1").arg(QDir::toNativeSeparators(path)));
  return true;
}

// A save dialog that adds the suffix to a name typed without one.
QString DiaryWindow::AskSaveName(const QString& title, const QString& name, const QString& filter, const QString& suffix) {
  QFileDialog dialog(this, title, QDir::home().filePath(name), filter);
  dialog.setOptions(kDialogOptions);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDefaultSuffix(suffix);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return WithSuffix(dialog.selectedFiles().front(), suffix);
}

void DiaryWindow::AskExportCsv() {
  const QString path = AskSaveName(QStringLiteral("Экспорт в CSV"), QStringLiteral("дневник.csv"),
                                   QStringLiteral("Таблицы CSV (*.csv)"), QStringLiteral("csv"));
  if (!path.isEmpty()) ExportCsv(path);
}

void DiaryWindow::AskSavePdf() {
  const QString path = AskSaveName(QStringLiteral("Сохранить отчёт в PDF"), QStringLiteral("отчёт.pdf"),
                                   QStringLiteral("Документы PDF (*.pdf)"), QStringLiteral("pdf"));
  if (!path.isEmpty()) SavePdf(path);
}

void DiaryWindow::AskPrint() {
  // With no printer Qt's dialog shows nothing at all on Windows (and only
  // an empty list elsewhere): the teacher is told, and where the PDF is.
  if (QPrinterInfo::availablePrinterNames().isEmpty()) {
    QMessageBox::information(this, QStringLiteral("Печать отчёта"), kNoPrinterText);
    return;
  }
  QPrinter printer(QPrinter::HighResolution);
  printer.setDocName(windowTitle());
  QPrintDialog dialog(&printer, this);
  dialog.setWindowTitle(QStringLiteral("Печать отчёта"));
  if (dialog.exec() != QDialog::Accepted) return;
  QString why;
  const Printed printed = PrintReport(printer, QStringLiteral("Печать отчёта…"), [&printer] {
    return printer.printerState() == QPrinter::Error ? QStringLiteral("принтер сообщил об ошибке") : QString();
  }, why);
  if (printed == Printed::Cancelled) Tell(QStringLiteral("Печать отчёта отменена"));
  else if (printed == Printed::Failed)
    QMessageBox::warning(this, QStringLiteral("Печать отчёта"), QStringLiteral("Не удалось напечатать отчёт: %1").arg(why));
}

}  // namespace viewer
