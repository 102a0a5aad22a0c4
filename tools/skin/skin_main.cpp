// lumenix_skin <output folder>: draws the setup application's bitmaps in a flat style of
// our own at the sizes the dialogs use, writes the icon and the dialog templates, and
// lists them all in "skin_resources.txt" ("type id file" lines) for the resource table.
//
// Colour keys the renderer relies on: bitmap 132 sits on pure white 0xFFFFFF (skipped when
// it is laid over the ripple), bitmap 133 on 0x42237E (skipped when the finish badge is
// laid over the finish frame); those edges are drawn sharp so the keys stay exact.
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <utility>

#include "platform/gui/canvas.h"
#include "tools/skin/skin_canvas.h"

namespace {

using skin::Canvas;

constexpr uint32_t kWhite = 0xFFFFFF, kAccent = 0x2F80ED, kAccentDark = 0x1C64C8, kAccentPale = 0xEAF2FD,
                   kGrey = 0xE3E6EA, kGreyText = 0x8A9099, kDark = 0x2B2F36, kRed = 0xE5484D, kGreen = 0x27AE60,
                   kFinishTop = 0x2F80ED, kFinishBottom = 0x6AA8F5, kBadgeKey = 0x42237E,
                   kBoxBand = 0x4A47B5;  // the message box's caption band (COLORREF 0xB5474A)

constexpr unsigned kCentred = platform::DT_CENTER | platform::DT_VCENTER | platform::DT_SINGLELINE;

struct Output {
  std::string folder;
  std::ofstream list;
  bool ok = true;
  void Add(const char* type, int id, const Canvas& canvas) {
    const std::string name = std::string(type) + "_" + std::to_string(id) + ".bmp";
    ok = canvas.WriteBmp(folder + "/" + name) && ok;
    list << type << " " << id << " " << name << "\n";
  }
  void AddText(const char* type, int id, const std::string& text) {
    const std::string name = std::string(type) + "_" + std::to_string(id) + ".txt";
    std::ofstream(folder + "/" + name, std::ios::binary) << text;
    list << type << " " << id << " " << name << "\n";
  }
};

// The product mark: a rounded square with an "L".
void Mark(Canvas& c, int x, int y, int size, uint32_t back, uint32_t letter) {
  c.RoundRect(x, y, x + size, y + size, size / 4.0, back);
  c.Text(L"L", x, y, x + size, y + size, size * 2 / 3, true, letter, kCentred);
}

Canvas Logo(bool onFinish) {
  const uint32_t back = onFinish ? kFinishTop : kWhite;
  Canvas c(197, 44, back);
  Mark(c, 13, 9, 26, onFinish ? kWhite : kAccent, onFinish ? kAccent : kWhite);
  c.Text(L"Lumenix", 47, 0, 197, 44, 19, true, onFinish ? kWhite : kDark,
         platform::DT_LEFT | platform::DT_VCENTER | platform::DT_SINGLELINE);
  return c;
}

// The download circle: a ring around the product mark.
Canvas Circle(uint32_t ring) {
  Canvas c(311, 311, kWhite);
  c.Ring(155.5, 155.5, 128, 142, ring);
  c.Disc(155.5, 155.5, 104, kAccentPale);
  Mark(c, 116, 116, 80, ring == kGrey ? kAccent : ring, kWhite);
  return c;
}

// The failed page's picture: the page writes its text across rows 80 to 160, so those rows
// stay the page's white. The error mark sits above them; below them the download circle
// shows again, small and greyed: nothing was downloaded.
Canvas FailedPicture() {
  Canvas c(311, 311, kWhite);
  c.Disc(155.5, 38, 26, kRed);
  c.Line(147, 29.5, 164, 46.5, 4.5, kWhite);
  c.Line(164, 29.5, 147, 46.5, 4.5, kWhite);
  c.Ring(155.5, 236, 58, 63, kGrey);
  c.Disc(155.5, 236, 50, kAccentPale);
  Mark(c, 130.5, 211, 50, 0xB8BEC6, kWhite);
  return c;
}

// Close (x) and minimise (-) faces of 17 x 21.
Canvas Glyph(bool close, uint32_t back, uint32_t ink) {
  Canvas c(17, 21, back);
  if (close) {
    c.Line(4.5, 6.5, 12.5, 14.5, 1.6, ink);
    c.Line(12.5, 6.5, 4.5, 14.5, 1.6, ink);
  } else {
    c.Line(4.5, 11, 12.5, 11, 1.6, ink);
  }
  return c;
}

Canvas CheckBox(bool checked, bool hot) {
  Canvas c(14, 14, kWhite);
  if (checked) {
    c.RoundRect(0, 0, 14, 14, 2.5, hot ? kAccentDark : kAccent);
    c.Line(3.2, 7.2, 6, 10, 1.6, kWhite);
    c.Line(6, 10, 10.8, 4, 1.6, kWhite);
  } else {
    c.RoundRect(0, 0, 14, 14, 2.5, hot ? kAccent : 0xB8BEC6);
    c.RoundRect(1, 1, 13, 13, 1.8, kWhite);
  }
  return c;
}

// The uninstall survey's option marks, 16 x 16: one reason of the group is chosen, so they
// are round. They stand on their row's background.
Canvas SurveyOption(bool checked, bool hot, uint32_t back) {
  Canvas c(16, 16, back);
  c.Disc(8, 8, 7.5, checked ? (hot ? kAccentDark : kAccent) : (hot ? kAccent : 0xB8BEC6));
  c.Disc(8, 8, 6.2, kWhite);
  if (checked) c.Disc(8, 8, 3.8, hot ? kAccentDark : kAccent);
  return c;
}

Canvas Arrow(bool up, uint32_t ink) {
  Canvas c(13, 7, kWhite);
  const double top = up ? 5.5 : 1.5, bottom = up ? 1.5 : 5.5;
  c.Line(2, top, 6.5, bottom, 1.5, ink);
  c.Line(6.5, bottom, 11, top, 1.5, ink);
  return c;
}

Canvas Folder(uint32_t back, uint32_t ink) {
  Canvas c(26, 26, kWhite);
  c.RoundRect(0, 0, 26, 26, 3, back);
  c.RoundRect(5, 8, 13, 12, 1, ink);
  c.RoundRect(5, 10, 21, 19, 1.5, ink);
  return c;
}

Canvas Button(int width, int height, uint32_t face, uint32_t back = kWhite) {
  Canvas c(width, height, back);
  c.RoundRect(0, 0, width, height, 4, face);
  return c;
}

// The finished page: a gradient with the product mark; its top rows are the finish
// logo's background colour.
Canvas FinishPicture() {
  Canvas c(622, 405, kFinishTop);
  c.VerticalGradient(60, 405, kFinishTop, kFinishBottom);
  c.Disc(311, 180, 96, 0x5C9BF0);
  c.Disc(311, 180, 76, kWhite);
  c.Line(277, 182, 301, 206, 12, kGreen);
  c.Line(301, 206, 347, 156, 12, kGreen);
  return c;
}

std::string Dialog(const char* style, int width, int height, const char* units) {
  return std::string("style ") + style + "\nexstyle 0x0\nsize " + std::to_string(width) + " " +
         std::to_string(height) + " " + units + "\ntitle \n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: lumenix_skin <output folder>\n");
    return 2;
  }
  Output out;
  out.folder = argv[1];
  out.list.open(out.folder + "/skin_resources.txt");
  if (!out.list) {
    std::fprintf(stderr, "lumenix_skin: cannot write into %s\n", argv[1]);
    return 1;
  }

  // Logos: 138 and 187 on the pages, 139 and 188 on the finished page.
  out.Add("BITMAP", 138, Logo(false));
  out.Add("BITMAP", 187, Logo(false));
  out.Add("BITMAP", 139, Logo(true));
  out.Add("BITMAP", 188, Logo(true));

  // Pictures of 311 x 311: the circles empty (190), full (183) and unused (184), the failed
  // page's (182).
  out.Add("BITMAP", 190, Circle(kGrey));
  out.Add("BITMAP", 183, Circle(kAccent));
  out.Add("BITMAP", 182, FailedPicture());
  out.Add("BITMAP", 184, Circle(kGrey));
  {
    Canvas unpack(311, 311, kWhite);  // white is the key: sharp edges
    unpack.Disc(155.5, 155.5, 90, kAccent, true);
    unpack.RoundRect(120, 125, 192, 190, 6, kWhite, true);
    unpack.FillRect(120, 140, 192, 146, kAccent);
    unpack.FillRect(150, 125, 162, 160, kAccent);
    out.Add("BITMAP", 132, unpack);
  }
  {
    Canvas badge(255, 255, kBadgeKey);  // the key colour: sharp edges
    badge.Disc(127.5, 127.5, 110, kWhite, true);
    badge.Disc(127.5, 127.5, 96, kGreen, true);
    badge.Line(84, 130, 112, 158, 14, kWhite, true);
    badge.Line(112, 158, 170, 96, 14, kWhite, true);
    out.Add("BITMAP", 133, badge);
  }
  // The page background is plain white so the circles (white around their rings) blend in.
  out.Add("BITMAP", 191, Canvas(622, 405, kWhite));
  out.Add("BITMAP", 185, FinishPicture());

  // Caption buttons of 17 x 21 (normal, hover, pressed); 148 to 151 on the finished page.
  out.Add("BITMAP", 140, Glyph(true, kWhite, kGreyText));
  out.Add("BITMAP", 141, Glyph(true, kWhite, kGrey));
  out.Add("BITMAP", 143, Glyph(true, kWhite, kRed));
  out.Add("BITMAP", 142, Glyph(true, kGrey, kRed));
  out.Add("BITMAP", 144, Glyph(false, kWhite, kGreyText));
  out.Add("BITMAP", 145, Glyph(false, kWhite, kGrey));
  out.Add("BITMAP", 147, Glyph(false, kWhite, kAccent));
  out.Add("BITMAP", 146, Glyph(false, kGrey, kAccent));
  out.Add("BITMAP", 148, Glyph(true, kFinishTop, kWhite));
  out.Add("BITMAP", 149, Glyph(false, kFinishTop, kWhite));
  out.Add("BITMAP", 151, Glyph(false, kAccentDark, kWhite));
  out.Add("BITMAP", 150, Glyph(false, kAccentDark, kAccentPale));

  // The uninstall picture and progress bar.
  {
    Canvas picture(342, 228, kWhite);
    picture.Disc(171, 114, 90, kAccentPale);
    Mark(picture, 131, 74, 80, kAccent, kWhite);
    out.Add("BITMAP", 154, picture);
  }
  out.Add("BITMAP", 155, Button(602, 10, kAccent));
  out.Add("BITMAP", 156, Button(602, 10, kGrey));

  // Check boxes: 157 unchecked, 158 unchecked hover, 159 checked, 160 checked hover.
  out.Add("BITMAP", 157, CheckBox(false, false));
  out.Add("BITMAP", 158, CheckBox(false, true));
  out.Add("BITMAP", 159, CheckBox(true, false));
  out.Add("BITMAP", 160, CheckBox(true, true));

  // The survey rows' options: 195 checked, 196 checked hover, 197 unchecked, 198 unchecked
  // hover on the first, third, ... row (background 0xFAFAFC, the row's COLORREF 0xFCFAFA);
  // 199 to 202 the same on the white rows between.
  for (const auto& [first, back] : {std::pair{195, 0xFAFAFCu}, std::pair{199, kWhite}}) {
    out.Add("BITMAP", first, SurveyOption(true, false, back));
    out.Add("BITMAP", first + 1, SurveyOption(true, true, back));
    out.Add("BITMAP", first + 2, SurveyOption(false, false, back));
    out.Add("BITMAP", first + 3, SurveyOption(false, true, back));
  }

  // Buttons of 100 x 32: uninstall (163 normal, 162 hover, 161 pressed) and message boxes
  // (176 normal, 174 hover, 177 pressed).
  out.Add("BITMAP", 163, Button(100, 32, kAccent));
  out.Add("BITMAP", 162, Button(100, 32, 0x4B93F0));
  out.Add("BITMAP", 161, Button(100, 32, kAccentDark));
  out.Add("BITMAP", 176, Button(100, 32, kAccent, 0xF7FBFD));
  out.Add("BITMAP", 174, Button(100, 32, 0x4B93F0, 0xF7FBFD));
  out.Add("BITMAP", 177, Button(100, 32, kAccentDark, 0xF7FBFD));

  // The options arrow: down (165, 166 hover), up (167, 168 hover).
  out.Add("BITMAP", 165, Arrow(false, 0xA3C0CE));
  out.Add("BITMAP", 166, Arrow(false, 0x78A3E3));
  out.Add("BITMAP", 167, Arrow(true, 0xA3C0CE));
  out.Add("BITMAP", 168, Arrow(true, 0x78A3E3));

  // The browse button: 171 normal, 170 hover, 169 pressed.
  out.Add("BITMAP", 171, Folder(kAccentPale, kAccent));
  out.Add("BITMAP", 170, Folder(0xD6E6FB, kAccent));
  out.Add("BITMAP", 169, Folder(kAccent, kWhite));

  // The message box: its picture and the close faces on the caption band.
  {
    Canvas picture(30, 30, kWhite);
    picture.Disc(15, 15, 14, 0xF2A93B);
    picture.Line(15, 8, 15, 17, 3, kWhite);
    picture.Disc(15, 22, 1.8, kWhite);
    out.Add("BITMAP", 175, picture);
  }
  out.Add("BITMAP", 179, Glyph(true, kBoxBand, 0xF0D8D8));
  out.Add("BITMAP", 178, Glyph(true, kBoxBand, kWhite));
  out.Add("BITMAP", 180, Glyph(true, 0x3A3790, kWhite));

  // The window icon.
  {
    Canvas icon(32, 32, 0x00000000);
    Mark(icon, 0, 0, 32, kAccent, kWhite);
    icon.OpaqueExcept(0);  // the rounded corners stay transparent
    out.Add("ICON", 107, icon);
  }

  // Dialog templates: 130 the setup dialog (a borderless popup whose client area is the
  // window), 173 the skinned message box (resized by its code).
  out.AddText("DIALOG", 130, Dialog("0x80000000", 622, 405, "px"));
  out.AddText("DIALOG", 173, Dialog("0x80880000", 311, 177, "dlu"));
  // The developer's info view: the range list and the log lines share one place.
  out.AddText("DIALOG", 189,
              Dialog("0x80C80000", 803, 410, "dlu") +
                  "control 1001 SysListView32 7 45 789 358 0x00800001 \n"
                  "control 1005 listbox 7 43 789 360 0x00800000 \n"
                  "control 1006 button 7 24 50 14 0x0 Info\n"
                  "control 1007 button 66 24 50 14 0x0 Log\n"
                  // Last, so that clicks inside the frame reach the items it encloses.
                  "control -1 button 7 7 789 396 0x7 Info :\n");

  out.list.close();
  return out.ok && out.list ? 0 : 1;
}
