// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The viewer's window: the table of every row with its filter, the pupils'
// summary, and the charts of the pupils chosen in the summary. Files come
// from the command line, File -> Open and drag and drop; they are followed
// while the window is open.

#include <QByteArray>
#include <QList>
#include <QMainWindow>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <vector>

#include "viewer/diary_library.h"
#include "viewer/diary_model.h"
#include "viewer/summary.h"

class QChart;
class QChartView;
class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPrinter;
class QTableView;

namespace viewer {

class DiaryWindow : public QMainWindow {
  Q_OBJECT

 public:
  // ownDiary: the diary of the user who started the viewer, opened first
  // (and followed even while it does not exist yet).
  explicit DiaryWindow(const QString& ownDiary, const QStringList& files = {}, QWidget* parent = nullptr);
  ~DiaryWindow() override;

  // Opens files as File -> Open does (native: by the bytes of their names);
  // says in the status bar what it did.
  void OpenFiles(const QStringList& paths, const QList<QByteArray>& native = {});
  // The export and the report, to the given file.
  bool ExportCsv(const QString& path);
  bool SavePdf(const QString& path);
  // Chooses the pupils the chart shows, by name (NameKey).
  void ChoosePupils(const QStringList& names);

  const DiaryLibrary& Library() const { return library_; }
  const DiaryTableModel& Table() const { return table_; }
  const SummaryModel& Summary() const { return summary_; }
  QChart* ProgressChart() const;
  QChart* DistributionChart() const;
  QLineEdit* NameFilter() const { return nameFilter_; }
  QCheckBox* FromEnabled() const { return fromOn_; }
  QCheckBox* ToEnabled() const { return toOn_; }
  QDateEdit* FromDate() const { return from_; }
  QDateEdit* ToDate() const { return to_; }
  QTableView* TableView() const { return tableView_; }
  QTableView* SummaryView() const { return summaryView_; }
  QLabel* Notice() const { return notice_; }
  // A sentence on what the table shows (the filter), for the report.
  QString ShownText() const;

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void BuildMenus();
  void Reload();
  void ApplyFilter();
  void UpdateSummary();
  std::vector<const PupilSummary*> ChosenPupils() const;
  void UpdateCharts();
  void UpdateNotice();
  void SummarySelectionChanged();
  void PrintTo(QPrinter& printer);
  void AskOpen();
  void AskExportCsv();
  void AskPrint();
  void AskSavePdf();
  void About();

  DiaryLibrary library_;
  DiaryTableModel table_;
  SummaryModel summary_;
  QString ownDiary_;
  QSet<QString> chosen_;
  bool choosing_ = false;
  // What the charts were last built from.
  bool chartsDrawn_ = false;
  std::vector<PupilSummary> drawnPupils_;
  std::array<int, 4> drawnCounts_{};

  QLineEdit* nameFilter_ = nullptr;
  QCheckBox* fromOn_ = nullptr;
  QCheckBox* toOn_ = nullptr;
  QDateEdit* from_ = nullptr;
  QDateEdit* to_ = nullptr;
  QLabel* notice_ = nullptr;
  QLabel* counts_ = nullptr;
  QTableView* tableView_ = nullptr;
  QTableView* summaryView_ = nullptr;
  QChartView* progressView_ = nullptr;
  QChartView* distributionView_ = nullptr;
};

}  // namespace viewer
