// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/diary_window.h"

#include <QAction>
#include <QChartView>
#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPrintDialog>
#include <QPrinter>
#include <QSaveFile>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <vector>

#include "viewer/charts.h"
#include "viewer/export.h"

namespace viewer {
namespace {

// The viewer's own dialogs rather than the desktop's, so that they speak
// Russian (Qt's translations) whatever language the desktop has.
constexpr QFileDialog::Options kDialogOptions = QFileDialog::DontUseNativeDialog;

QImage ChartImage(QChart* chart, QSize size) {
  QChartView view(chart);
  view.setRenderHint(QPainter::Antialiasing);
  view.resize(size);
  return view.grab().toImage();
}

}  // namespace

DiaryWindow::DiaryWindow(const QString& ownDiary, const QStringList& files, QWidget* parent)
    : QMainWindow(parent), table_(library_), ownDiary_(ownDiary) {
  setWindowTitle(QStringLiteral("Дневник результатов"));
  setAcceptDrops(true);
  resize(1200, 760);

  auto* central = new QWidget;
  auto* layout = new QVBoxLayout(central);

  auto* filterRow = new QHBoxLayout;
  auto* nameLabel = new QLabel(QStringLiteral("&Имя:"));
  nameFilter_ = new QLineEdit;
  nameFilter_->setPlaceholderText(QStringLiteral("часть имени ученика"));
  nameFilter_->setClearButtonEnabled(true);
  nameFilter_->setAccessibleName(QStringLiteral("Фильтр по имени"));
  nameLabel->setBuddy(nameFilter_);
  fromOn_ = new QCheckBox(QStringLiteral("&с"));
  toOn_ = new QCheckBox(QStringLiteral("&по"));
  from_ = new QDateEdit(QDate::currentDate().addMonths(-1));
  to_ = new QDateEdit(QDate::currentDate());
  for (QDateEdit* d : {from_, to_}) {
    d->setCalendarPopup(true);
    d->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    d->setEnabled(false);
  }
  from_->setAccessibleName(QStringLiteral("Начало периода"));
  to_->setAccessibleName(QStringLiteral("Конец периода"));
  filterRow->addWidget(nameLabel);
  filterRow->addWidget(nameFilter_, 1);
  filterRow->addSpacing(16);
  filterRow->addWidget(new QLabel(QStringLiteral("Даты:")));
  filterRow->addWidget(fromOn_);
  filterRow->addWidget(from_);
  filterRow->addWidget(toOn_);
  filterRow->addWidget(to_);
  layout->addLayout(filterRow);

  notice_ = new QLabel;
  notice_->setWordWrap(true);
  notice_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  notice_->setStyleSheet(QStringLiteral("QLabel { background: #fff6d8; border: 1px solid #e0c060; padding: 6px; }"));
  notice_->hide();
  layout->addWidget(notice_);

  tableView_ = new QTableView;
  tableView_->setModel(&table_);
  tableView_->setSortingEnabled(true);
  tableView_->sortByColumn(DiaryTableModel::DateColumn, Qt::AscendingOrder);
  tableView_->setSelectionBehavior(QAbstractItemView::SelectRows);
  tableView_->setAlternatingRowColors(true);
  tableView_->setWordWrap(false);
  tableView_->verticalHeader()->hide();
  tableView_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  tableView_->verticalHeader()->setDefaultSectionSize(tableView_->fontMetrics().height() + 6);
  tableView_->horizontalHeader()->setStretchLastSection(true);
  const int widths[] = {90, 70, 200, 50, 210, 220, 60};
  for (int c = 0; c < DiaryTableModel::ColumnCount; ++c) tableView_->setColumnWidth(c, widths[c]);
  tableView_->setAccessibleName(QStringLiteral("Записи дневников"));

  summaryView_ = new QTableView;
  summaryView_->setModel(&summary_);
  summaryView_->setSelectionBehavior(QAbstractItemView::SelectRows);
  summaryView_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  summaryView_->verticalHeader()->hide();
  summaryView_->horizontalHeader()->setSectionResizeMode(SummaryModel::NameColumn, QHeaderView::Stretch);
  // A class has some tens of pupils: the numbers' columns can fit their contents.
  for (int c = 1; c < SummaryModel::ColumnCount; ++c)
    summaryView_->horizontalHeader()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
  summaryView_->setWordWrap(false);
  summaryView_->setAccessibleName(QStringLiteral("Сводка по ученикам"));
  summaryView_->setToolTip(QStringLiteral("Выберите учеников (Ctrl или Shift — нескольких), чтобы увидеть их баллы на графике"));
  connect(summaryView_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &DiaryWindow::SummarySelectionChanged);

  // Made with their charts: a chart view made empty makes a chart of its
  // own, which a later setChart would leave behind undeleted.
  progressView_ = new QChartView(BuildProgressChart({}));
  progressView_->setRenderHint(QPainter::Antialiasing);
  distributionView_ = new QChartView(BuildDistributionChart({}));
  distributionView_->setRenderHint(QPainter::Antialiasing);
  auto* charts = new QTabWidget;
  charts->addTab(progressView_, QStringLiteral("Баллы учеников"));
  charts->addTab(distributionView_, QStringLiteral("Распределение класса"));

  auto* right = new QSplitter(Qt::Vertical);
  right->addWidget(summaryView_);
  right->addWidget(charts);
  right->setStretchFactor(0, 2);
  right->setStretchFactor(1, 3);
  auto* split = new QSplitter(Qt::Horizontal);
  split->addWidget(tableView_);
  split->addWidget(right);
  split->setStretchFactor(0, 3);
  split->setStretchFactor(1, 2);
  split->setSizes({660, 540});
  layout->addWidget(split, 1);
  setCentralWidget(central);

  counts_ = new QLabel;
  statusBar()->addPermanentWidget(counts_);

  connect(nameFilter_, &QLineEdit::textChanged, this, &DiaryWindow::ApplyFilter);
  for (QCheckBox* c : {fromOn_, toOn_}) connect(c, &QCheckBox::toggled, this, &DiaryWindow::ApplyFilter);
  connect(fromOn_, &QCheckBox::toggled, from_, &QWidget::setEnabled);
  connect(toOn_, &QCheckBox::toggled, to_, &QWidget::setEnabled);
  for (QDateEdit* d : {from_, to_}) connect(d, &QDateEdit::dateChanged, this, &DiaryWindow::ApplyFilter);

  BuildMenus();
  library_.Open(ownDiary_);
  for (const QString& f : files) library_.Open(f);
  Reload();

  // The table has taken the change by now (it follows the library itself);
  // the summary, the charts and the notice follow at once, so that they
  // never show other rows than the table. Appended rows touch only some
  // pupils: theirs are summed up again.
  connect(&table_, &DiaryTableModel::PupilsTouched, this, [this](const QStringList& keys) {
    summary_.UpdatePupils(Summarize(table_, keys), keys);
    UpdateCharts();
  });
  connect(&library_, &DiaryLibrary::Changed, this, [this](int, bool appended) {
    if (appended) UpdateNotice();
    else Reload();
  });
}

DiaryWindow::~DiaryWindow() = default;

void DiaryWindow::BuildMenus() {
  QMenu* file = menuBar()->addMenu(QStringLiteral("&Файл"));
  QAction* open = file->addAction(QStringLiteral("&Открыть…"), this, &DiaryWindow::AskOpen);
  open->setShortcut(QKeySequence::Open);
  file->addSeparator();
  QAction* csv = file->addAction(QStringLiteral("&Экспорт в CSV…"), this, &DiaryWindow::AskExportCsv);
  // Not Ctrl+E: on X11 a line edit takes that for the end of its line.
  csv->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
  QAction* print = file->addAction(QStringLiteral("&Печать…"), this, &DiaryWindow::AskPrint);
  print->setShortcut(QKeySequence::Print);
  QAction* pdf = file->addAction(QStringLiteral("Сохранить отчёт в P&DF…"), this, &DiaryWindow::AskSavePdf);
  pdf->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P));
  file->addSeparator();
  QAction* quit = file->addAction(QStringLiteral("В&ыход"), this, &QWidget::close);
  quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  QMenu* help = menuBar()->addMenu(QStringLiteral("&Справка"));
  help->addAction(QStringLiteral("&О программе"), this, &DiaryWindow::About);
  QAction* find = new QAction(this);
  find->setShortcut(QKeySequence::Find);
  connect(find, &QAction::triggered, nameFilter_, [this] {
    nameFilter_->setFocus();
    nameFilter_->selectAll();
  });
  addAction(find);
}

void DiaryWindow::OpenFiles(const QStringList& paths, const QList<QByteArray>& native) {
  int added = 0, again = 0;
  for (const QString& p : paths) {
    if (library_.Open(p) == DiaryLibrary::Opened::Added)
      ++added;
    else
      ++again;
  }
  for (const QByteArray& p : native) {
    if (library_.OpenNative(p) == DiaryLibrary::Opened::Added)
      ++added;
    else
      ++again;
  }
  QString message = QStringLiteral("Открыто файлов: %1").arg(added);
  if (again) message += QStringLiteral("; уже были открыты: %1").arg(again);
  statusBar()->showMessage(message, 8000);
}

void DiaryWindow::Reload() {
  // The table follows the library by itself (appended rows inserted).
  UpdateSummary();
  UpdateNotice();
}

void DiaryWindow::ApplyFilter() {
  RowFilter f;
  f.Name = nameFilter_->text();
  if (fromOn_->isChecked()) f.From = from_->date();
  if (toOn_->isChecked()) f.To = to_->date();
  table_.SetFilter(std::move(f));
  UpdateSummary();
  UpdateNotice();
}

void DiaryWindow::UpdateSummary() {
  summary_.SetPupils(Summarize(table_));
  const auto& pupils = summary_.Pupils();
  // Those chosen before stay chosen while they are shown; with none of them
  // left, the pupil of the latest run is.
  bool any = false;
  for (const PupilSummary& p : pupils) any = any || chosen_.contains(p.Key);
  if (!any) {
    chosen_.clear();
    auto latestRun = [](const PupilSummary& p) {
      std::optional<std::int64_t> when;
      for (const PupilRun& run : p.Runs)
        if (run.When && (!when || *run.When > *when)) when = run.When;
      return when;
    };
    const PupilSummary* latest = nullptr;
    std::optional<std::int64_t> latestWhen;
    for (const PupilSummary& p : pupils) {
      const std::optional<std::int64_t> when = latestRun(p);
      if (!latest || when > latestWhen) latest = &p, latestWhen = when;
    }
    if (latest) chosen_.insert(latest->Key);
  }
  choosing_ = true;
  QItemSelection selection;
  for (int r = 0; r < int(pupils.size()); ++r)
    if (chosen_.contains(pupils[std::size_t(r)].Key))
      selection.select(summary_.index(r, 0), summary_.index(r, SummaryModel::ColumnCount - 1));
  summaryView_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
  choosing_ = false;
  UpdateCharts();
}

void DiaryWindow::SummarySelectionChanged() {
  if (choosing_) return;
  chosen_.clear();
  for (const QModelIndex& i : summaryView_->selectionModel()->selectedRows())
    chosen_.insert(summary_.Pupils()[std::size_t(i.row())].Key);
  UpdateCharts();
}

void DiaryWindow::ChoosePupils(const QStringList& names) {
  chosen_.clear();
  for (const QString& n : names) chosen_.insert(NameKey(n));
  UpdateSummary();
}

std::vector<const PupilSummary*> DiaryWindow::ChosenPupils() const {
  std::vector<const PupilSummary*> chosen;
  for (const PupilSummary& p : summary_.Pupils())
    if (chosen_.contains(p.Key)) chosen.push_back(&p);
  return chosen;
}

void DiaryWindow::UpdateCharts() {
  // A chart is built again only when what it draws changed: an append or a
  // filter mostly leaves the chosen pupils' runs and the bands' counts as
  // they were, and a large class's chart costs far more than comparing them.
  const std::vector<const PupilSummary*> chosen = ChosenPupils();
  auto same = [](const PupilSummary& a, const PupilSummary& b) {
    return a.Name == b.Name && std::equal(a.Runs.begin(), a.Runs.end(), b.Runs.begin(), b.Runs.end(),
                                          [](const PupilRun& x, const PupilRun& y) {
                                            return x.Score == y.Score && x.When == y.When;
                                          });
  };
  if (!chartsDrawn_ || !std::equal(chosen.begin(), chosen.end(), drawnPupils_.begin(), drawnPupils_.end(),
                                   [&same](const PupilSummary* a, const PupilSummary& b) { return same(*a, b); })) {
    QChart* old = progressView_->chart();
    progressView_->setChart(BuildProgressChart(chosen));
    delete old;
    drawnPupils_.clear();
    for (const PupilSummary* p : chosen) drawnPupils_.push_back(*p);
  }
  const std::array<int, 4> counts = LastScoreDistribution(summary_.Pupils());
  if (!chartsDrawn_ || counts != drawnCounts_) {
    QChart* old = distributionView_->chart();
    distributionView_->setChart(BuildDistributionChart(counts));
    delete old;
    drawnCounts_ = counts;
  }
  chartsDrawn_ = true;
}

QChart* DiaryWindow::ProgressChart() const { return progressView_->chart(); }
QChart* DiaryWindow::DistributionChart() const { return distributionView_->chart(); }

void DiaryWindow::UpdateNotice() {
  QStringList lines;
  int unreadable = 0;
  for (int i = 0; i < library_.Count(); ++i) {
    const DiarySource& s = library_.Source(i);
    const QString path = QDir::toNativeSeparators(s.Path());
    switch (s.Status()) {
      case DiarySource::State::Missing:
        if (s.Path() == QDir::cleanPath(QFileInfo(ownDiary_).absoluteFilePath()))
          lines << QStringLiteral("Дневника на этом компьютере ещё нет: %1. Когда программа запишет в него "
                                  "первую строку, она появится здесь.")
                       .arg(path);
        else
          lines << QStringLiteral("Файла нет: %1. Он будет прочитан, как только появится.").arg(path);
        break;
      case DiarySource::State::Failed:
        lines << QStringLiteral("Не удалось прочитать %1: %2.").arg(path, s.Error());
        break;
      default:
        break;
    }
    unreadable += s.UnreadableCount();
  }
  if (table_.TotalRows() > 0 && table_.rowCount() == 0) lines << QStringLiteral("Под фильтр не подходит ни одна строка.");
  else if (table_.TotalRows() == 0 && lines.isEmpty()) lines << QStringLiteral("В открытых файлах нет ни одной строки.");
  notice_->setText(lines.join(u'\n'));
  notice_->setVisible(!lines.isEmpty());

  QString counts = QStringLiteral("Файлов: %1   Строк: %2   Показано: %3")
                       .arg(library_.Count())
                       .arg(table_.TotalRows())
                       .arg(table_.rowCount());
  if (unreadable) counts += QStringLiteral("   Нечитаемых: %1").arg(unreadable);
  counts_->setText(counts);
}

QString DiaryWindow::ShownText() const {
  const RowFilter& f = table_.Filter();
  QStringList parts;
  parts << (f.Name.trimmed().isEmpty() ? QStringLiteral("все ученики")
                                       : QStringLiteral("имя содержит «%1»").arg(f.Name.trimmed()));
  if (f.From) parts << QStringLiteral("с %1").arg(f.From->toString(QStringLiteral("dd.MM.yyyy")));
  if (f.To) parts << QStringLiteral("по %1").arg(f.To->toString(QStringLiteral("dd.MM.yyyy")));
  if (!f.From && !f.To) parts << QStringLiteral("все даты");
  return QStringLiteral("Показаны: %1. Файлов: %2.").arg(parts.join(QStringLiteral(", "))).arg(library_.Count());
}

bool DiaryWindow::ExportCsv(const QString& path) {
  QSaveFile out(path);
  if (!out.open(QIODevice::WriteOnly) || out.write(TableCsv(table_)) < 0 || !out.commit()) {
    QMessageBox::warning(this, windowTitle(),
                         QStringLiteral("Не удалось записать %1: %2").arg(QDir::toNativeSeparators(path), out.errorString()));
    return false;
  }
  statusBar()->showMessage(QStringLiteral("Записано строк: %1 в %2").arg(table_.rowCount()).arg(QDir::toNativeSeparators(path)), 8000);
  return true;
}

void DiaryWindow::PrintTo(QPrinter& printer) {
  const QImage progress = ChartImage(BuildProgressChart(ChosenPupils()), QSize(1000, 520));
  const QImage distribution = ChartImage(BuildDistributionChart(LastScoreDistribution(summary_.Pupils())), QSize(1000, 460));
  PrintReport(printer, summary_, ShownText(), progress, distribution);
}

bool DiaryWindow::SavePdf(const QString& path) {
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(path);
  printer.setDocName(windowTitle());
  printer.setPageSize(QPageSize(QPageSize::A4));
  PrintTo(printer);
  if (printer.printerState() == QPrinter::Error || !QFileInfo(path).isFile()) {
    QMessageBox::warning(this, windowTitle(), QStringLiteral("Не удалось записать %1.").arg(QDir::toNativeSeparators(path)));
    return false;
  }
  statusBar()->showMessage(QStringLiteral("Отчёт записан в %1").arg(QDir::toNativeSeparators(path)), 8000);
  return true;
}

void DiaryWindow::AskOpen() {
  const QString folder = QFileInfo(ownDiary_).absolutePath();
  const QStringList paths =
      QFileDialog::getOpenFileNames(this, QStringLiteral("Открыть дневники"), folder,
                                    QStringLiteral("Дневники (*.txt);;Все файлы (*)"), nullptr, kDialogOptions);
  if (!paths.isEmpty()) OpenFiles(paths);
}

void DiaryWindow::AskExportCsv() {
  const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Экспорт в CSV"),
                                                    QDir::home().filePath(QStringLiteral("дневник.csv")),
                                                    QStringLiteral("Таблицы CSV (*.csv)"), nullptr, kDialogOptions);
  if (!path.isEmpty()) ExportCsv(path);
}

void DiaryWindow::AskSavePdf() {
  const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Сохранить отчёт в PDF"),
                                                    QDir::home().filePath(QStringLiteral("отчёт.pdf")),
                                                    QStringLiteral("Документы PDF (*.pdf)"), nullptr, kDialogOptions);
  if (!path.isEmpty()) SavePdf(path);
}

void DiaryWindow::AskPrint() {
  QPrinter printer(QPrinter::HighResolution);
  printer.setDocName(windowTitle());
  QPrintDialog dialog(&printer, this);
  dialog.setWindowTitle(QStringLiteral("Печать отчёта"));
  if (dialog.exec() == QDialog::Accepted) PrintTo(printer);
}

void DiaryWindow::About() {
  QMessageBox::about(this, QStringLiteral("О программе"),
                     QStringLiteral("<b>Дневник результатов</b><p>Показывает дневники, которые пишет тренажёр "
                                    "«Решение уравнений»: все попытки учеников, сводку и графики. Сам дневник "
                                    "программа не меняет.</p><p>Лицензия GPL-3.0 или более поздняя.</p>"));
}

void DiaryWindow::dragEnterEvent(QDragEnterEvent* event) {
  const QMimeData* data = event->mimeData();
  if (!data->hasUrls()) return;
  for (const QUrl& u : data->urls())
    if (u.isLocalFile()) {
      event->acceptProposedAction();
      return;
    }
}

void DiaryWindow::dropEvent(QDropEvent* event) {
  // The raw list, each local file's name percent-decoded to its bytes: a
  // name that is no UTF-8 does not survive as a QUrl's text.
  QStringList paths;
  QList<QByteArray> native;
  for (const QByteArray& line : event->mimeData()->data(QStringLiteral("text/uri-list")).split('\n')) {
    const QByteArray item = line.trimmed();
    if (item.isEmpty() || item.startsWith('#')) continue;
    const QUrl u = QUrl::fromEncoded(item);
    if (!u.isLocalFile()) continue;
    const QByteArray bytes = QByteArray::fromPercentEncoding(u.path(QUrl::FullyEncoded).toLatin1());
    const bool remote = !u.host().isEmpty() && u.host() != QStringLiteral("localhost");
    if (remote || QFile::encodeName(QFile::decodeName(bytes)) == bytes)
      paths << u.toLocalFile();
    else
      native << bytes;
  }
  if (paths.isEmpty() && native.isEmpty()) return;
  event->acceptProposedAction();
  OpenFiles(paths, native);
}

}  // namespace viewer
