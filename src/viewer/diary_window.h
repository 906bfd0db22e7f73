// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The viewer's window: the table of every row with its filter, the pupils'
// summary, and the charts of the pupils chosen in the summary. Files come
// from the command line, File -> Open and drag and drop; they are followed
// while the window is open. Everything is reachable by keyboard, and what
// the status bar says is also announced to a screen reader.

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QMainWindow>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <array>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "viewer/diary_library.h"
#include "viewer/diary_model.h"
#include "viewer/summary.h"

class QAction;
class QActionGroup;
class QChart;
class QChartView;
class QCheckBox;
class QDate;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPagedPaintDevice;
class QProgressDialog;
class QSplitter;
class QTabWidget;
class QTableView;

namespace viewer {

struct ReportText;

class NoticeBox;

class DiaryWindow : public QMainWindow {
  Q_OBJECT

 public:
  // ownDiary: the diary of the user who started the viewer, opened first
  // (and followed even while it does not exist yet).
  explicit DiaryWindow(const QString& ownDiary, const QStringList& files = {}, QWidget* parent = nullptr);
  ~DiaryWindow() override;

  // Opens files as File -> Open does (native: by the bytes of their names);
  // says in the status bar what it did. Many files are opened in parts,
  // between which the window answers (the first part before this returns).
  void OpenFiles(const QStringList& paths, const QList<QByteArray>& native = {});
  // Whether files are still being opened.
  bool Opening() const { return opening_; }
  // The export and the report, to the given file; an error box when it
  // fails, and the file that was there before is left as it was.
  bool ExportCsv(const QString& path);
  bool SavePdf(const QString& path);
  // Chooses the pupils the chart shows, by name (NameKey).
  void ChoosePupils(const QStringList& names);

  const DiaryLibrary& Library() const { return library_; }
  const DiaryTableModel& Table() const { return table_; }
  const SummaryModel& Summary() const { return summary_; }
  QChart* ProgressChart() const;
  QChart* DistributionChart() const;
  QChartView* ProgressView() const { return progressView_; }
  QChartView* DistributionView() const { return distributionView_; }
  QTabWidget* ChartTabs() const { return charts_; }
  QLineEdit* NameFilter() const { return nameFilter_; }
  QCheckBox* FromEnabled() const { return fromOn_; }
  QCheckBox* ToEnabled() const { return toOn_; }
  QDateEdit* FromDate() const { return from_; }
  QDateEdit* ToDate() const { return to_; }
  QTableView* TableView() const { return tableView_; }
  QTableView* SummaryView() const { return summaryView_; }
  QLabel* Notice() const { return notice_; }
  QLabel* Counts() const { return counts_; }
  // The sentence last given to a screen reader.
  QString LastAnnouncement() const;
  // What was opened, said once the window first comes to the front: the
  // files, the rows and the pupils, and the notice when it shows.
  QString OpenedText() const;
  // A sentence on what the table shows (the filter), for the report.
  QString ShownText() const;
  // The dates the report covers: the filter's, else the shown rows' first
  // and last day.
  QString PeriodText() const;

  // How long typing in the filter must pause before its result is announced.
  static constexpr int kAnnounceFilterMs = 500;

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool focusNextPrevChild(bool next) override;

 private:
  QWidget* MakeFilterRow();
  QWidget* MakeNotice();
  QTableView* MakeTable();
  QTableView* MakeSummary();
  QTabWidget* MakeCharts();
  QSplitter* LayOut(QTableView* table, QTableView* summary, QTabWidget* charts);
  void MakeStatusBar();
  void ConnectFilter();
  void MakeFileMenu();
  void MakeViewMenu();
  void MakeHelpMenu();
  std::vector<QWidget*> TabRing() const;
  void FitTableColumns();
  int ColumnWidthFor(int column, const QString& text) const;
  void FitNameColumn();
  void FitSummaryNames(const QString& longest);
  void FitToScreen();
  void SplitForSummary();
  void FollowLibrary();

  void OpenPart();
  void Reload();
  void ApplyFilter();
  void FilterChanged();
  void UpdateSummary();
  void DefaultFromDate();
  std::optional<std::pair<QDate, QDate>> DataDays() const;
  std::vector<const PupilSummary*> ChosenPupils() const;
  void PupilsTouched(const QStringList& keys);
  void UpdateCharts();
  // appended: lines appended to a diary made the change.
  void UpdateProgressChart(bool appended = false);
  void UpdateDistributionChart();
  void UpdateNotice();
  int FileCount() const;
  QString ShownCountText() const;
  void SummarySelectionChanged();
  void SortChanged(int column, Qt::SortOrder order);
  void Announce(const QString& text);
  void Tell(const QString& text);
  ReportText MakeReportText() const;
  // How a report's printing ended.
  enum class Printed { Whole, Cancelled, Failed };
  // The report printed on the device in parts, with a progress bar labelled
  // `label`; `fault` says why the device took no more, or nothing while it
  // takes all, and `why` gets it on a failure.
  Printed PrintReport(QPagedPaintDevice& device, const QString& label, const std::function<QString()>& fault, QString& why);
  void AskOpen();
  void AskExportCsv();
  void AskPrint();
  void AskSavePdf();
  QString AskSaveName(const QString& title, const QString& name, const QString& filter, const QString& suffix);
  void About();

  DiaryLibrary library_;
  DiaryTableModel table_;
  SummaryModel summary_;
  QString ownDiary_;
  QSet<QString> chosen_;
  bool choosing_ = false;
  bool daysStale_ = true;
  bool appendTaken_ = false;  // the pupils an append touched are summarized
  bool fromChosen_ = false;  // the teacher set «с» by hand: no default replaces it
  bool laidOut_ = false;
  bool openedSaid_ = false;
  int nameWidth_ = 0;
  QTimer filterAnnouncement_;
  // The files being opened (OpenPart), by the bytes of their names.
  QList<QByteArray> toOpen_;
  qsizetype nextToOpen_ = 0;
  bool opening_ = false;
  int added_ = 0, again_ = 0;
  QElapsedTimer openingFor_;
  QProgressDialog* openProgress_ = nullptr;
  // What the charts were last built from.
  bool progressDrawn_ = false;
  bool distributionDrawn_ = false;
  std::vector<PupilSummary> drawnPupils_;
  std::array<int, 4> drawnCounts_{};

  QLineEdit* nameFilter_ = nullptr;
  QCheckBox* fromOn_ = nullptr;
  QCheckBox* toOn_ = nullptr;
  QDateEdit* from_ = nullptr;
  QDateEdit* to_ = nullptr;
  QLabel* notice_ = nullptr;
  NoticeBox* noticeBox_ = nullptr;  // the notice, scrolled when it is long
  QLabel* counts_ = nullptr;
  QWidget* announcer_ = nullptr;
  QTableView* tableView_ = nullptr;
  QTableView* summaryView_ = nullptr;
  QTabWidget* charts_ = nullptr;
  QSplitter* split_ = nullptr;
  QSplitter* right_ = nullptr;
  QChartView* progressView_ = nullptr;
  QChartView* distributionView_ = nullptr;
  QActionGroup* sortColumns_ = nullptr;
  QAction* descending_ = nullptr;
};

}  // namespace viewer
