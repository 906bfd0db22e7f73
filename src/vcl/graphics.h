// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Colours, fonts, pens, brushes and the drawing canvas of the form layer.
//
// A TColor is either a fixed RGB value (0x00BBGGRR) or a system colour role
// (high bit set), which is resolved from the application palette when drawn.
// TCanvas keeps the classic device-context rules that the controls' drawing
// relies on: rectangles and ellipse boxes leave out their right and bottom
// edges, a polyline leaves out its last point, arcs run counter-clockwise
// between the rays through two points, pens are one pixel, no antialiasing.

#include <QString>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

class QColor;
class QFont;
class QPaintDevice;
class QPainter;

using TColor = std::uint32_t;

constexpr TColor RGB(int r, int g, int b) {
  return static_cast<TColor>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr int GetRValue(TColor c) { return static_cast<int>(c & 0xFF); }
constexpr int GetGValue(TColor c) { return static_cast<int>((c >> 8) & 0xFF); }
constexpr int GetBValue(TColor c) { return static_cast<int>((c >> 16) & 0xFF); }

constexpr TColor clBlack = RGB(0, 0, 0);
constexpr TColor clWhite = RGB(255, 255, 255);
constexpr TColor clRed = RGB(255, 0, 0);
constexpr TColor clMaroon = RGB(128, 0, 0);
constexpr TColor clGreen = RGB(0, 128, 0);
constexpr TColor clNavy = RGB(0, 0, 128);
constexpr TColor clPurple = RGB(128, 0, 128);
constexpr TColor clTeal = RGB(0, 128, 128);
constexpr TColor clYellow = RGB(255, 255, 0);

constexpr TColor clSystemColor = 0x80000000u;
constexpr TColor clWindow = clSystemColor | 5;
constexpr TColor clWindowText = clSystemColor | 8;
constexpr TColor clBtnFace = clSystemColor | 15;
constexpr TColor clBtnShadow = clSystemColor | 16;
constexpr TColor clGrayText = clSystemColor | 17;
constexpr TColor clBtnText = clSystemColor | 18;
constexpr TColor clBtnHighlight = clSystemColor | 20;

// The RGB value of a colour now: system roles through the application palette.
TColor ColorToRGB(TColor color);
QColor ToQColor(TColor color);

// The contrast ratio of two colours as the accessibility guidelines define
// it, from their relative luminance: 1 for equal colours, 21 for black on white.
double ContrastRatio(TColor a, TColor b);
// The least contrast ratio that text is given against its face in a dark theme.
constexpr double kLeastTextContrast = 4.5;
// Whether the palette's button face is dark: white stands out more on it than
// black. A high-contrast theme (the Windows setting, a dark scheme on Linux)
// makes it so; an ordinary light palette does not.
bool DarkButtonFace();
// The colour that text of `color` is drawn in on `face`. Where the button face
// is dark, a fixed colour that stands out from the face less than
// kLeastTextContrast takes the theme's text colour `themeText` instead: the
// layouts' colours were chosen for a light face. Otherwise, and always with a
// light face, the colour stays as it is.
TColor ReadableTextColor(TColor color, TColor face, TColor themeText = clWindowText);

enum class TFontCharset { Default, Russian };

struct TFont {
  QString Name = QStringLiteral("MS Sans Serif");
  int Height = 11;  // character height in pixels, without internal leading
  bool Bold = false;
  bool Italic = false;
  TColor Color = clWindowText;
  // Stored as the layouts give it (the Cyrillic set for the Russian
  // headings) and compared with the rest, but read by nothing: Qt's fonts are
  // Unicode and pick their glyphs by character, so a character set chooses
  // nothing here, where the classic platform needed it for the code page.
  TFontCharset Charset = TFontCharset::Default;

  bool operator==(const TFont&) const = default;
};

// The classic families that the windows' layouts name.
inline const QString kMsSansSerif = QStringLiteral("MS Sans Serif");
inline const QString kTimesNewRoman = QStringLiteral("Times New Roman");

// A font as a window's layout gives it.
TFont MakeFont(const QString& name, int height, bool bold, TColor color = clWindowText,
               TFontCharset charset = TFontCharset::Default);

QFont ToQFont(const TFont& font);

// Maps the classic family names onto fonts with the same metrics, once per process.
void InstallFontSubstitutions();

struct TPoint {
  int X = 0;
  int Y = 0;
};

// Right and bottom are exclusive.
struct TRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  void Offset(int dx, int dy) { Left += dx; Right += dx; Top += dy; Bottom += dy; }
  void Inflate(int dx, int dy) { Left -= dx; Right += dx; Top -= dy; Bottom += dy; }
  bool operator==(const TRect&) const = default;
};

enum class TBrushStyle { bsSolid, bsClear };

struct TPen {
  TColor Color = clBlack;
};

struct TBrush {
  TColor Color = clWhite;
  TBrushStyle Style = TBrushStyle::bsSolid;
};

// Flags of DrawText, with their classic values.
enum : unsigned {
  DT_LEFT = 0x0,
  DT_CENTER = 0x1,
  DT_RIGHT = 0x2,
  DT_VCENTER = 0x4,
  DT_WORDBREAK = 0x10,
  DT_SINGLELINE = 0x20,
  DT_EXPANDTABS = 0x40,
  DT_CALCRECT = 0x400,
  DT_NOPREFIX = 0x800,
};

class TCanvas {
 public:
  TCanvas() = default;
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  void SetDevice(QPaintDevice* device) { device_ = device; }

  TPen Pen;
  TBrush Brush;
  TFont Font;

  // Called before every drawing operation (not before measuring), so an owner
  // can bring a stale surface up to date first.
  std::function<void()> OnBeforeDraw;
  // Called after every drawing operation, so an owner can schedule a copy to the screen.
  std::function<void()> OnChange;

  void FillRect(const TRect& r);
  void Ellipse(int x1, int y1, int x2, int y2);
  void Arc(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4);
  void Polyline(std::initializer_list<TPoint> points);
  void Polyline(const std::vector<TPoint>& points);
  void TextOut(int x, int y, const QString& text);
  int TextWidth(const QString& text) const;
  int TextHeight(const QString& text) const;
  // Draws, or with DT_CALCRECT only measures: then r is set to the text's extent.
  // Returns the height of the text. Never fills a background.
  int DrawText(const QString& text, TRect& r, unsigned flags);
  // Lines of `width` pixels, top and left in one colour, bottom and right in the
  // other; r shrinks by one pixel on every side per line.
  void Frame3D(TRect& r, TColor topColor, TColor bottomColor, int width);

 private:
  void Prepare();
  void Begin(QPainter& p);
  void Changed();
  // A horizontal or vertical line: a included, b left out.
  void Line(QPainter& p, TPoint a, TPoint b);

  QPaintDevice* device_ = nullptr;
};
