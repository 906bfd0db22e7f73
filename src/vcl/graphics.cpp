// SPDX-License-Identifier: GPL-3.0-or-later
#include "vcl/graphics.h"

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHash>
#include <QPainter>
#include <QPalette>
#include <QtMath>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

TColor ColorToRGB(TColor color) {
  if (!(color & clSystemColor)) return color & 0xFFFFFF;
  const QPalette pal = QApplication::palette();
  QColor c;
  switch (color) {
    case clWindow: c = pal.color(QPalette::Active, QPalette::Base); break;
    case clWindowText: c = pal.color(QPalette::Active, QPalette::WindowText); break;
    case clBtnText: c = pal.color(QPalette::Active, QPalette::ButtonText); break;
    case clBtnFace: c = pal.color(QPalette::Active, QPalette::Button); break;
    case clBtnShadow: c = pal.color(QPalette::Active, QPalette::Dark); break;
    case clGrayText: c = pal.color(QPalette::Disabled, QPalette::Text); break;
    case clBtnHighlight: c = pal.color(QPalette::Active, QPalette::Light); break;
    default: c = pal.color(QPalette::Active, QPalette::Window); break;
  }
  return RGB(c.red(), c.green(), c.blue());
}

QColor ToQColor(TColor color) {
  const TColor rgb = ColorToRGB(color);
  return QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}

namespace {
// The relative luminance of an sRGB colour, 0 for black to 1 for white.
double Luminance(TColor color) {
  const TColor rgb = ColorToRGB(color);
  auto linear = [](int channel) {
    const double v = channel / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(GetRValue(rgb)) + 0.7152 * linear(GetGValue(rgb)) + 0.0722 * linear(GetBValue(rgb));
}
}  // namespace

double ContrastRatio(TColor a, TColor b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

bool DarkButtonFace() { return ContrastRatio(clBtnFace, clWhite) > ContrastRatio(clBtnFace, clBlack); }

TColor ReadableTextColor(TColor color, TColor face, TColor themeText) {
  if (color & clSystemColor) return color;  // the theme's own colours are its own business
  if (!DarkButtonFace() || ContrastRatio(color, face) >= kLeastTextContrast) return color;
  return themeText;
}

namespace {
// The classic family names and the installed fonts with the same metrics.
const QList<std::pair<QString, QStringList>>& Substitutions() {
  static const QList<std::pair<QString, QStringList>> table = {
      {QStringLiteral("Times New Roman"),
       {QStringLiteral("Liberation Serif"), QStringLiteral("DejaVu Serif"), QStringLiteral("DejaVu Sans")}},
      {QStringLiteral("MS Sans Serif"), {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")}},
  };
  return table;
}

// The family to ask Qt for. A family that is not installed would send Qt
// through fontconfig's fallback search, by far the dearest step of start-up,
// so the substitute is named at once; the result is kept per family.
QString InstalledFamily(const QString& family) {
  static QHash<QString, QString> cache;
  if (const auto it = cache.constFind(family); it != cache.constEnd()) return *it;
  // The list of installed families, rather than hasFamily(): that one also
  // runs fontconfig's alias rules for every name it is asked about.
  static const QStringList installed = QFontDatabase::families();
  auto isInstalled = [](const QString& name) { return installed.contains(name, Qt::CaseInsensitive); };
  QString chosen = family;
  if (!isInstalled(family)) {
    for (const auto& [classic, substitutes] : Substitutions()) {
      if (classic.compare(family, Qt::CaseInsensitive) != 0) continue;
      for (const QString& candidate : substitutes) {
        if (isInstalled(candidate)) {
          chosen = candidate;
          break;
        }
      }
    }
  }
  cache.insert(family, chosen);
  return chosen;
}
}  // namespace

TFont MakeFont(const QString& name, int height, bool bold, TColor color, TFontCharset charset) {
  TFont f;
  f.Name = name;
  f.Height = height;
  f.Bold = bold;
  f.Color = color;
  f.Charset = charset;
  return f;
}

QFont ToQFont(const TFont& font) {
  QFont f(InstalledFamily(font.Name));
  f.setPixelSize(std::max(1, font.Height));
  f.setBold(font.Bold);
  f.setItalic(font.Italic);
#ifdef Q_OS_WIN
  // Qt hints fully on Windows (GDI's grid fitting, whichever font engine),
  // which snaps the stems of Liberation Sans Bold at 13 pixels to a single
  // pixel: bold captions came out as thin as regular ones. Hinting only
  // vertically, as FreeType does on Linux, keeps their weight (Qt then
  // renders through DirectWrite, or GDI for a bitmap font).
  f.setHintingPreference(QFont::PreferVerticalHinting);
#endif
  return f;
}

void InstallFontSubstitutions() {
  for (const auto& [family, substitutes] : Substitutions()) QFont::insertSubstitutions(family, substitutes);
}

void TCanvas::Prepare() {
  if (OnBeforeDraw) OnBeforeDraw();
}

void TCanvas::Begin(QPainter& p) {
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setRenderHint(QPainter::TextAntialiasing, true);
}

void TCanvas::Changed() {
  if (OnChange) OnChange();
}

void TCanvas::FillRect(const TRect& r) {
  if (!device_ || r.Width() <= 0 || r.Height() <= 0) return;
  Prepare();
  QPainter p(device_);
  Begin(p);
  p.fillRect(QRect(r.Left, r.Top, r.Width(), r.Height()), ToQColor(Brush.Color));
  Changed();
}

namespace {
QRect EllipseBox(int x1, int y1, int x2, int y2) {
  // A box with exclusive right and bottom: with a 1-pixel aliased pen Qt's
  // ellipse in QRect(x, y, w, h) covers the pixels x to x + w.
  const int l = std::min(x1, x2), r = std::max(x1, x2);
  const int t = std::min(y1, y2), b = std::max(y1, y2);
  return QRect(l, t, r - l - 1, b - t - 1);
}

// At a device pixel ratio above 1 the one-pixel pen is several device pixels
// wide and centred on the path; half a pixel over, it covers exactly the
// device pixels of the logical ones that it covers at ratio 1.
void AlignStroke(QPainter& p, qreal dpr) {
  if (dpr > 1) p.translate(0.5, 0.5);
}

QPen OnePixelPen(TColor color) {
  QPen pen(ToQColor(color));
  pen.setWidth(1);
  // The square cap keeps the last pixel of each step of the curve; with a
  // flat cap Qt's ellipses come out a pixel short on the right and bottom.
  pen.setCapStyle(Qt::SquareCap);
  return pen;
}
}  // namespace

void TCanvas::Ellipse(int x1, int y1, int x2, int y2) {
  if (!device_) return;
  Prepare();
  QPainter p(device_);
  Begin(p);
  AlignStroke(p, device_->devicePixelRatioF());
  p.setPen(OnePixelPen(Pen.Color));
  if (Brush.Style == TBrushStyle::bsSolid) p.setBrush(ToQColor(Brush.Color));
  else p.setBrush(Qt::NoBrush);
  p.drawEllipse(EllipseBox(x1, y1, x2, y2));
  Changed();
}

void TCanvas::Arc(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) {
  if (!device_) return;
  // The classic arc is the part of the ellipse in the box that runs
  // counter-clockwise, as seen on the screen, from the ray through (x3, y3) to
  // the ray through (x4, y4). Qt's own arcs come out a pixel short for odd
  // sizes, so the arc is cut out of the very ellipse outline that Ellipse()
  // draws: that outline goes into a mask, and only its pixels between the two
  // rays are kept.
  const QRect box = EllipseBox(x1, y1, x2, y2);
  const qreal dpr = device_->devicePixelRatioF();
  const QSize maskSize(qCeil((box.width() + 2) * dpr), qCeil((box.height() + 2) * dpr));
  Prepare();
  QImage mask(maskSize, QImage::Format_ARGB32_Premultiplied);
  mask.fill(Qt::transparent);
  mask.setDevicePixelRatio(dpr);
  {
    QPainter mp(&mask);
    Begin(mp);
    AlignStroke(mp, dpr);
    mp.setPen(OnePixelPen(Pen.Color));
    mp.setBrush(Qt::NoBrush);
    mp.drawEllipse(QRect(0, 0, box.width(), box.height()));
  }
  // In pixel-index coordinates: the outline covers box.left() .. box.left() + width.
  const double cx = box.left() + box.width() / 2.0, cy = box.top() + box.height() / 2.0;
  auto angle = [](double dx, double up) {
    const double a = std::atan2(up, dx);
    return a < 0 ? a + 2 * std::numbers::pi : a;
  };
  const double start = angle(x3 - cx, cy - y3);
  double span = angle(x4 - cx, cy - y4) - start;
  if (span <= 0) span += 2 * std::numbers::pi;
  // Device pixel p of the mask lies at index box.topLeft() + (p + 0.5) / dpr - 0.5.
  for (int py = 0; py < mask.height(); ++py) {
    auto* line = reinterpret_cast<QRgb*>(mask.scanLine(py));
    for (int px = 0; px < mask.width(); ++px) {
      if (qAlpha(line[px]) == 0) continue;
      const double x = box.left() + (px + 0.5) / dpr - 0.5, y = box.top() + (py + 0.5) / dpr - 0.5;
      double a = angle(x - cx, cy - y) - start;
      if (a < 0) a += 2 * std::numbers::pi;
      if (a > span) line[px] = 0;
    }
  }
  QPainter p(device_);
  Begin(p);
  p.drawImage(box.topLeft(), mask);
  Changed();
}

void TCanvas::Line(QPainter& p, TPoint a, TPoint b) {
  const QColor c = ToQColor(Pen.Color);
  if (a.Y == b.Y) {
    const int from = a.X <= b.X ? a.X : b.X + 1;
    const int to = a.X <= b.X ? b.X - 1 : a.X;
    if (to >= from) p.fillRect(QRect(from, a.Y, to - from + 1, 1), c);
    return;
  }
  const int from = a.Y <= b.Y ? a.Y : b.Y + 1;
  const int to = a.Y <= b.Y ? b.Y - 1 : a.Y;
  if (to >= from) p.fillRect(QRect(a.X, from, 1, to - from + 1), c);
}

void TCanvas::Polyline(std::initializer_list<TPoint> points) {
  Polyline(std::vector<TPoint>(points));
}

void TCanvas::Polyline(const std::vector<TPoint>& points) {
  if (!device_ || points.size() < 2) return;
  Prepare();
  QPainter p(device_);
  Begin(p);
  for (std::size_t i = 1; i < points.size(); ++i) Line(p, points[i - 1], points[i]);
  Changed();
}

int TCanvas::TextWidth(const QString& text) const {
  return QFontMetrics(ToQFont(Font)).horizontalAdvance(text);
}

int TCanvas::TextHeight(const QString&) const { return QFontMetrics(ToQFont(Font)).height(); }

void TCanvas::TextOut(int x, int y, const QString& text) {
  if (!device_) return;
  Prepare();
  QPainter p(device_);
  Begin(p);
  const QFont f = ToQFont(Font);
  p.setFont(f);
  const QFontMetrics fm(f);
  if (Brush.Style == TBrushStyle::bsSolid)
    p.fillRect(QRect(x, y, fm.horizontalAdvance(text), fm.height()), ToQColor(Brush.Color));
  p.setPen(ToQColor(Font.Color));
  p.drawText(QPoint(x, y + fm.ascent()), text);
  Changed();
}

namespace {
int QtTextFlags(unsigned flags) {
  int q = 0;
  if (flags & DT_CENTER) q |= Qt::AlignHCenter;
  else if (flags & DT_RIGHT) q |= Qt::AlignRight;
  else q |= Qt::AlignLeft;
  if (flags & DT_SINGLELINE) {
    if (flags & DT_VCENTER) q |= Qt::AlignVCenter;
    else q |= Qt::AlignTop;
    q |= Qt::TextSingleLine;
  } else {
    q |= Qt::AlignTop;
    if (flags & DT_WORDBREAK) q |= Qt::TextWordWrap;
  }
  if (flags & DT_EXPANDTABS) q |= Qt::TextExpandTabs;
  if (!(flags & DT_NOPREFIX)) q |= Qt::TextShowMnemonic;
  return q;
}
}  // namespace

int TCanvas::DrawText(const QString& text, TRect& r, unsigned flags) {
  const QFont f = ToQFont(Font);
  const int qflags = QtTextFlags(flags);
  const QRect rect(r.Left, r.Top, std::max(0, r.Width()), std::max(0, r.Height()));
  if (flags & DT_CALCRECT) {
    const QFontMetrics fm(f);
    // Without word breaking the width is not a limit.
    const QRect limit = (flags & DT_WORDBREAK) && !(flags & DT_SINGLELINE)
                            ? QRect(r.Left, r.Top, std::max(1, r.Width()), 1 << 20)
                            : QRect(r.Left, r.Top, 1 << 20, 1 << 20);
    const QRect br = fm.boundingRect(limit, (qflags & ~(Qt::AlignHCenter | Qt::AlignRight)) | Qt::AlignLeft, text);
    r.Right = r.Left + br.width();
    r.Bottom = r.Top + std::max(br.height(), text.isEmpty() ? fm.height() : 0);
    return r.Height();
  }
  if (!device_) return 0;
  Prepare();
  QPainter p(device_);
  Begin(p);
  p.setFont(f);
  p.setPen(ToQColor(Font.Color));
  QRect bounding;
  p.drawText(rect, qflags, text, &bounding);
  Changed();
  return bounding.height();
}

void TCanvas::Frame3D(TRect& r, TColor topColor, TColor bottomColor, int width) {
  const TColor saved = Pen.Color;
  for (int i = 0; i < width; ++i) {
    const int right = r.Right - 1, bottom = r.Bottom - 1;
    Pen.Color = topColor;
    Polyline({{r.Left, bottom}, {r.Left, r.Top}, {right, r.Top}});
    Pen.Color = bottomColor;
    Polyline({{right, r.Top}, {right, bottom}, {r.Left - 1, bottom}});
    r.Inflate(-1, -1);
  }
  Pen.Color = saved;
}
