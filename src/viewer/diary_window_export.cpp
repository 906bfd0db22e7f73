// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer window's export and print actions: the CSV of the rows shown,
// the report printed or saved as PDF, and the dialogs that ask where.
#include "viewer/diary_window.h"

#include <QBuffer>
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

void DiaryWindow::PrintTo(QPagedPaintDevice& device) {
  const PaperCharts paper;
  const QImage progress = ChartImage(BuildProgressChart(ChosenPupils(), summary_.Pupils()), QSize(1000, 520));
  const QImage distribution = ChartImage(BuildDistributionChart(LastScoreDistribution(summary_.Pupils())), QSize(1000, 460));
  PrintReport(device, summary_, MakeReportText(), progress, distribution);
}

// Made in memory and checked to be a whole document, then written beside
// the target and put in its place only once every byte is on the disk, so a
// full disk leaves the report that was there before.
bool DiaryWindow::SavePdf(const QString& path) {
  QByteArray bytes;
  {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter pdf(&buffer);
    pdf.setTitle(windowTitle());
    pdf.setCreator(QStringLiteral("matnat-diary"));
    pdf.setPageSize(QPageSize(QPageSize::A4));
    PrintTo(pdf);
  }
  // The writer is gone, so the document is finished: it ends with its mark.
  const bool whole = bytes.startsWith("%PDF-") && bytes.right(32).contains("%%EOF");
  QSaveFile out(path);
  if (!whole || !out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
    const QString why = whole ? out.errorString() : QStringLiteral("отчёт не составлен");
    QMessageBox::warning(this, windowTitle(),
                         QStringLiteral("Не удалось записать %1: %2").arg(QDir::toNativeSeparators(path), why));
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
  if (dialog.exec() == QDialog::Accepted) PrintTo(printer);
}

}  // namespace viewer
