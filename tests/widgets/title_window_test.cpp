// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFontInfo>
#include <QFontMetrics>
#include <QMessageBox>
#include <QTemporaryDir>

#include "P_Prim.h"
#include "P_Res.h"
#include "P_Titul.h"
#include "support.h"
#include "sys/sysutils.h"
#include "vcl/jpeg.h"

namespace {

struct ControlCase {
  TControl* control;
  int left, top, width, height;
};

// Each failure prints the control's name, as one loop checks several controls and the line number
// alone would not tell them apart.
void ExpectBounds(const ControlCase& c) {
  EXPECT_EQ(c.control->Left(), c.left) << c.control->Name.toStdString();
  EXPECT_EQ(c.control->Top(), c.top) << c.control->Name.toStdString();
  EXPECT_EQ(c.control->Width(), c.width) << c.control->Name.toStdString();
  EXPECT_EQ(c.control->Height(), c.height) << c.control->Name.toStdString();
}

// The family actually used for a font, and whether it has every letter of the text.
void ExpectResolvedFont(const TFont& font, const char* family, const QString& text) {
  const QFont q = ToQFont(font);
  // QFontInfo reports the font that was matched, not the one asked for, so a silent fallback to
  // another family or size fails here. The family asked for is printed with the failure.
  EXPECT_EQ(QFontInfo(q).family().toStdString(), family) << font.Name.toStdString();
  EXPECT_EQ(QFontInfo(q).pixelSize(), font.Height);
  const QFontMetrics fm(q);
  for (QChar c : text) {
    if (c.isSpace()) continue;
    EXPECT_TRUE(fm.inFont(c)) << font.Name.toStdString() << " lacks U+" << std::hex << int(c.unicode());
  }
}

}  // namespace

TEST(TitleWindow, WindowsCreatedInOrderMainFirst) {
  // Fatal checks, since the lines below dereference Form1. The forms are globals shared by the
  // tests, which is why a test that shows Form1 hides it again.
  ASSERT_NE(Form1, nullptr);
  ASSERT_NE(U_Res, nullptr);
  ASSERT_NE(Form2, nullptr);
  EXPECT_EQ(Application->MainForm, Form1);
  EXPECT_EQ(Application->Title, QStringLiteral("Matnat"));
  EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("Matnat"));
  EXPECT_FALSE(Form1->windowIcon().isNull());
  // QIcon may hand back a smaller pixmap than asked for but does not scale up, so an exact 32 by
  // 32 means the icon has an image at least that large.
  EXPECT_EQ(Form1->windowIcon().pixmap(32, 32).size(), QSize(32, 32));
}

TEST(TitleWindow, CaptionGeometryAndBorder) {
  const QString caption = Form1->Caption();
  EXPECT_EQ(caption.size(), 66);
  // The trailing spaces are part of the caption: 18 characters of text and 48 spaces make the 66
  // checked above.
  EXPECT_EQ(caption, QStringLiteral("Тест по математике") + QString(48, u' '));
  EXPECT_EQ(Form1->pos(), QPoint(254, 146));
  EXPECT_EQ(Form1->size(), QSize(536, 341));
  // A single border: not resizable by dragging.
  EXPECT_EQ(Form1->minimumSize(), QSize(536, 341));
  EXPECT_EQ(Form1->maximumSize(), QSize(536, 341));
  EXPECT_TRUE(Form1->windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_TRUE(Form1->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(Form1->windowFlags() & Qt::WindowSystemMenuHint);
  EXPECT_EQ(Form1->Color(), clBtnFace);
}

TEST(TitleWindow, ControlsFontsAndCaptions) {
  for (const ControlCase& c : {ControlCase{Form1->Image1, 48, 56, 177, 177}, ControlCase{Form1->Label3D1, 272, 64, 257, 49},
                               ControlCase{Form1->Panel1, 240, 168, 273, 33}, ControlCase{Form1->Button1, 64, 296, 137, 25},
                               ControlCase{Form1->Button2, 320, 296, 153, 25}})
    ExpectBounds(c);

  EXPECT_EQ(Form1->Label3D1->Caption(), QStringLiteral("Математика"));
  EXPECT_EQ(Form1->Panel1->Caption(), QStringLiteral("Решение уравнений"));
  EXPECT_EQ(Form1->Button1->Caption(), QStringLiteral("Выход"));
  EXPECT_EQ(Form1->Button2->Caption(), QStringLiteral("Начать"));

  const TFont& heading = Form1->Label3D1->Font();
  EXPECT_EQ(heading.Height, 37);
  EXPECT_TRUE(heading.Bold);
  EXPECT_EQ(heading.Color, clRed);
  EXPECT_EQ(heading.Charset, TFontCharset::Russian);
  ExpectResolvedFont(heading, "Liberation Serif", Form1->Label3D1->Caption());
  EXPECT_EQ(Form1->Label3D1->HighLightColor(), clYellow);
  EXPECT_EQ(Form1->Label3D1->ShadowColor(), clBtnShadow);
  EXPECT_EQ(Form1->Label3D1->Bevel(), TLabel3DBevel::blRaised);
  EXPECT_EQ(Form1->Label3D1->BorderStyle(), TLabel3DBorderStyle::lbNone);
  EXPECT_FALSE(Form1->Label3D1->FillGradient());
  EXPECT_FALSE(Form1->Label3D1->AutoSize());

  EXPECT_EQ(Form1->Panel1->Font().Height, 13);
  EXPECT_EQ(Form1->Panel1->Font().Color, clNavy);
  ExpectResolvedFont(Form1->Panel1->Font(), "Liberation Sans", Form1->Panel1->Caption());
  for (TButton* b : {Form1->Button1, Form1->Button2}) {
    EXPECT_EQ(b->Font().Height, 13);
    EXPECT_TRUE(b->Font().Bold);
    ExpectResolvedFont(b->Font(), "Liberation Sans", b->Caption());
  }
  EXPECT_EQ(Form1->Font().Height, 11);
  // The whole Russian alphabet in both cases, with Ё and ё, is passed because the helper looks up
  // each character on its own, so one missing glyph is enough to fail.
  ExpectResolvedFont(Form1->Font(), "Liberation Sans", QStringLiteral("АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдеёжзийклмнопрстуфхцчшщъыьэюя"));
}

TEST(TitleWindow, TabOrderAndFocusOnExitAtStart) {
  // Only the two buttons take part in tabbing. Panel1 has tab order 0 but its widget accepts no
  // focus, so it is absent from the chain and the first stop is Button1.
  const auto chain = Form1->TabChain();
  ASSERT_EQ(chain.size(), 2u);
  EXPECT_EQ(chain[0], Form1->Button1);
  EXPECT_EQ(chain[1], Form1->Button2);
  EXPECT_EQ(Form1->Panel1->TabOrder(), 0);
  EXPECT_EQ(Form1->Panel1->Widget()->focusPolicy(), Qt::NoFocus);
  Form1->Show();
  // Showing a window only queues part of the work; activation and focus settle once events are
  // processed, so the focus checks must come after this.
  QApplication::processEvents();
  EXPECT_TRUE(Form1->Button1->Focused());
  EXPECT_EQ(Form1->ActiveControl(), Form1->Button1);
  Form1->Hide();
}

TEST(TitleWindow, PictureDecodedAndDrawnUnscaled) {
  ASSERT_FALSE(Form1->Image1->Empty());
  const QImage& picture = Form1->Image1->Picture();
  EXPECT_EQ(picture.size(), QSize(177, 177));
  Form1->Show();
  const QImage window = Render(Form1);
  // Three points on the diagonal, the last pixel being 176 of 177, and one off it. Image1 stands
  // at (48, 56), so picture point (88, 88) is read at (136, 144) in the window, and any scaling
  // would shift the colours. Points index image pixels directly, which relies on a device pixel
  // ratio of 1. The mask drops the alpha byte.
  for (QPoint p : {QPoint(0, 0), QPoint(88, 88), QPoint(176, 176), QPoint(30, 140)})
    EXPECT_EQ(window.pixel(48 + p.x(), 56 + p.y()) & 0xFFFFFF, picture.pixel(p) & 0xFFFFFF) << p.x() << "," << p.y();
  // The heading: red text with its yellow copy on the window colour.
  int red = 0, yellow = 0;
  // The scan covers exactly the heading's bounds: rows 64 to 112 and columns 272 to 528, from its
  // 257 by 49 size. Only pure red and pure yellow count, so blended edge pixels are left out, and
  // the limits below are loose minimums instead of exact totals.
  for (int y = 64; y < 113; ++y)
    for (int x = 272; x < 529; ++x) {
      const QRgb c = window.pixel(x, y) & 0xFFFFFF;
      red += c == (qRgb(255, 0, 0) & 0xFFFFFF);
      yellow += c == (qRgb(255, 255, 0) & 0xFFFFFF);
    }
  EXPECT_GT(red, 200);
  EXPECT_GT(yellow, 20);
  Form1->Hide();
}

TEST(TitleWindow, DamagedPictureLeavesTheImageEmpty) {
  QFile resource(QStringLiteral(":/matnat/title.jpg"));
  ASSERT_TRUE(resource.open(QIODevice::ReadOnly));
  const QByteArray good = resource.readAll();
  ASSERT_FALSE(DecodeJpeg(good).isNull());
  QByteArray corrupt = good;
  // The first 200 bytes stay intact so that decoding gets past the start of the file. After that
  // every seventh byte changes, as XOR with a nonzero value cannot leave a byte as it was.
  for (qsizetype i = 200; i < corrupt.size(); i += 7) corrupt[i] = static_cast<char>(corrupt[i] ^ 0x5A);
  for (const QByteArray& bad : {good.left(good.size() / 3), QByteArray("not a picture at all"), QByteArray(),
                                good.left(20), corrupt}) {
    QString error;
    const QImage img = DecodeJpeg(bad, &error);
    // A damaged stream may still give a picture (libjpeg fills what is lost),
    // but never crashes; one that cannot be read says why.
    if (img.isNull()) {
      // The picture may be null or not; the rule tested is that a null one comes with a reason.
      EXPECT_FALSE(error.isEmpty());
    }
  }
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("bad.jpg"));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("\xFF\xD8\xFF\xE0 garbage");
  // Closing flushes the buffered bytes to disk before LoadJpeg opens the same path.
  f.close();
  TForm form;
  TImage image(&form);
  // LoadJpeg returns the error text, so a result that is not empty means failure. The image has to
  // stay empty after it.
  EXPECT_FALSE(image.LoadJpeg(path).isEmpty());
  EXPECT_TRUE(image.Empty());
  EXPECT_FALSE(image.LoadJpeg(dir.filePath(QStringLiteral("missing.jpg"))).isEmpty());
  Render(&image);  // painting an empty picture is fine
}

TEST(ErrorGuard, ExceptionInAClickShowsTheBoxAndTheLoopGoesOn) {
  TForm form;
  form.SetClientSize(200, 100);
  TButton button(&form);
  button.SetBounds(10, 10, 100, 25);
  int clicks = 0;
  button.OnClick = [&](TObject*) {
    // Counted before throwing, so the two failing clicks are included in the final total of 3.
    ++clicks;
    if (clicks == 1) throw Exception(u"Ошибка в обработчике");
    if (clicks == 2) throw EInOutError(103);
  };
  form.Show();

  struct Seen {
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
  };
  // Must be called before the click. The error box blocks inside ClickAt in its own event loop,
  // and the queued callback runs there, copies what the box shows and closes it, which lets
  // ClickAt return. The Seen object is held by pointer and has to outlive that callback.
  auto expectBox = [](Seen* seen) {
    Later([seen] {
      QMessageBox* box = OpenErrorBox();
      // Inside a lambda this leaves only the callback, not the test; the Seen fields then keep
      // their defaults and the checks after the click fail as well.
      ASSERT_NE(box, nullptr);
      seen->title = box->windowTitle();
      seen->text = box->text();
      seen->icon = box->icon();
      seen->buttons = static_cast<int>(box->buttons().size());
      box->accept();
    });
  };
  Seen first, second;
  expectBox(&first);
  ClickAt(&button);
  EXPECT_EQ(first.title, QStringLiteral("Matnat"));
  // The exception text was thrown without a full stop; the box adds it, by the rule that the
  // FullStopRule test covers.
  EXPECT_EQ(first.text, QStringLiteral("Ошибка в обработчике."));
  EXPECT_EQ(first.icon, QMessageBox::Critical);
  EXPECT_EQ(first.buttons, 1);

  expectBox(&second);
  ClickAt(&button);
  EXPECT_EQ(second.text, QStringLiteral("I/O error 103."));

  ClickAt(&button);  // no error now: no box, and the click counted
  EXPECT_EQ(clicks, 3);
  EXPECT_EQ(OpenErrorBox(), nullptr);
  form.Hide();
}

// A full stop is added after a final letter or digit, Cyrillic included: "I/O error 103" becomes
// "I/O error 103.". Text ending in "!", ")", "." or a space is left alone, and an empty text stays
// empty.
TEST(ErrorBox, FullStopRule) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"I/O error 103", "I/O error 103."},
      {"'99999999999' is not a valid integer value", "'99999999999' is not a valid integer value."},
      {"Stop!", "Stop!"},
      {"(see above)", "(see above)"},
      {"ends with a space ", "ends with a space "},
      {"Done.", "Done."},
      {"", ""},
      {"Ошибка", "Ошибка."},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorBoxText(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

// The title is the file name without folder or extension, with a capital first letter and the rest
// in lower case: "C:/Programs/MATNAT.EXE" gives "MATNAT" and then "Matnat".
TEST(ErrorBox, ProgramTitleComesFromTheExecutable) {
  EXPECT_EQ(ProgramTitle(QStringLiteral("/usr/bin/matnat")), QStringLiteral("Matnat"));
  EXPECT_EQ(ProgramTitle(QStringLiteral("C:/Programs/MATNAT.EXE")), QStringLiteral("Matnat"));
  EXPECT_EQ(ProgramTitle(QStringLiteral("matnat")), QStringLiteral("Matnat"));
}

TEST(PushButton, EnterAndSpaceClickWhileFocused) {
  TForm form;
  TButton button(&form);
  int clicks = 0;
  button.OnClick = [&](TObject*) { ++clicks; };
  form.Show();
  button.SetFocus();
  PressKey(&button, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
  EXPECT_EQ(clicks, 1);
  // The keypad's Enter has its own key code and carries the keypad modifier, so it is tested apart
  // from Return. PressKey sends both a press and a release, and each pair must raise the count by
  // exactly one.
  PressKey(&button, Qt::Key_Enter, Qt::KeypadModifier, QStringLiteral("\r"));
  EXPECT_EQ(clicks, 2);
  PressKey(&button, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
  EXPECT_EQ(clicks, 3);
  form.Hide();
}
