// The window at its screen's resolution: the pictures drawn for 96 dpi are drawn larger on a
// finer screen, from the same pixels, for the tree's marks, the legend and the cancel cross.
// Under Wine this program also runs in prefixes at 144 and 192 dpi (ORBELIND_EXPECT_DPI).
#include <cstdlib>
#include <filesystem>
#include <string>
#include <tuple>

#include "jet/writer/writer.h"
#include "platform/layout.h"
#include "platform/picture_scale.h"
#include "tests/window/harness.h"
#include "window/orbelind_form.h"
#include "window/pictures.h"

namespace orbelind::testing {
namespace {

using namespace window::controls;
using window::kPageParametres;
namespace ui = platform::ui;

void start(Sandbox& sandbox) {
  const std::string base = sandbox.dir / "base";
  std::filesystem::create_directories(base);
  jet::CatalogueWriter writer((std::filesystem::path(base) / "quilvane.dat").string(), {});
  for (const char* title : {"CODES BARRES", "Code interne"})
    writer.add({title, "R", 1});
  writer.finish();
  sandbox.put("BASE", "CHEMIN", base);
  sandbox.put("ORBELINDE", "VERSION", "1.0.4");
  sandbox.put("ORBELINDE", "NB", "1");
  sandbox.put("ORBELINDE", "CODE1", "CODES BARRES");
  sandbox.toolkit.deliver([&sandbox] { sandbox.module.Main(sandbox.toolkit, sandbox.orbelind); });
  ASSERT_TRUE(sandbox.robot->waitUntilActive(kWindow));
}

int expectedDpi() {
  const char* expected = std::getenv("ORBELIND_EXPECT_DPI");
  return expected == nullptr ? 0 : std::atoi(expected);
}

// The pixel of `picture` at (x, y), both even, lies at (x, y) * dpi / 96 once drawn at `dpi`:
// at 144 and 192 dpi that pixel of the drawing covers the picture's pixel alone.
void expectDrawnAt(ui::Robot& robot, std::string_view control, const ui::Picture& picture, int x,
                   int y, int dpi) {
  const ui::Rect place = robot.place(kWindow, control);
  const std::uint32_t pixel =
      picture.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width) +
                     static_cast<std::size_t>(x)];
  ASSERT_NE(pixel >> 24, 0U) << "a clear pixel shows nothing";
  const ui::Rgb colour{static_cast<std::uint8_t>(pixel >> 16),
                       static_cast<std::uint8_t>(pixel >> 8), static_cast<std::uint8_t>(pixel)};
  EXPECT_EQ(robot.pixel(kWindow, place.left + x * dpi / 96, place.top + y * dpi / 96), colour)
      << control << " at " << dpi << " dpi";
}

TEST(Dpi, PicturesAreDrawnAtTheScreensResolution) {
  Sandbox sandbox;
  ASSERT_NO_FATAL_FAILURE(start(sandbox));
  ui::Robot& robot = *sandbox.robot;
  const int dpi = static_cast<int>(robot.look(kWindow).dpi);
  if (expectedDpi() != 0) {
    ASSERT_EQ(dpi, expectedDpi()) << "the screen's resolution was not the one asked for";
  }
  // Every control where the one layout puts it at this resolution.
  const ui::FormSpec form = window::orbelindForm();
  for (const ui::PlacedControl& placed : ui::layOut(form, dpi).controls) {
    const ui::Rect seen = robot.place(kWindow, placed.description->name);
    EXPECT_EQ(
        std::tie(seen.left, seen.top, seen.width, seen.height),
        std::tie(placed.window.left, placed.window.top, placed.window.width, placed.window.height))
        << placed.description->name << " at " << dpi << " dpi";
  }
  // The cancel cross's lower right stroke, beyond its 14 pixels once drawn larger.
  expectDrawnAt(robot, kPicture1, window::pictures::annuler(), 12, 12, dpi);

  robot.selectPage(kWindow, kSSTab1, kPageParametres);
  const ui::Rect marks = robot.nodePictureSize(kWindow, kListeparam);
  EXPECT_EQ(marks.width, ui::pictureSize(16, dpi));
  EXPECT_EQ(marks.height, ui::pictureSize(16, dpi));
  // The legend: the open book's cover at its foot, the closed book's clasp.
  expectDrawnAt(robot, kImage1, window::pictures::chapitreouvert(), 2, 14, dpi);
  expectDrawnAt(robot, kImage2, window::pictures::chapitreferme(), 6, 4, dpi);
}

#ifdef _WIN32
// Dragged from a 96 dpi screen to a 192 dpi one, then to a 144 dpi one: each time every control
// lies where the form puts it at that resolution, with its pictures and its list's reach.
TEST(Dpi, AnotherScreensResolutionLaysTheWindowOutAgain) {
  if (expectedDpi() != 0) GTEST_SKIP() << "run in the 96 dpi prefix only";
  Sandbox sandbox;
  ASSERT_NO_FATAL_FAILURE(start(sandbox));
  ui::Robot& robot = *sandbox.robot;
  std::string title = "Code ";
  while (title.size() < 300)
    title += "fournisseur ";
  sandbox.toolkit.deliver([&] { sandbox.orbelind.Listedescodes().addItem(title); });
  robot.selectPage(kWindow, kSSTab1, kPageParametres);
  const ui::FormSpec form = window::orbelindForm();
  for (const int dpi : {192, 144, 96}) {
    robot.changeDpi(kWindow, dpi);
    const ui::Layout layout = ui::layOut(form, dpi);
    const ui::WindowLook look = robot.look(kWindow);
    ASSERT_EQ(look.dpi, dpi);
    EXPECT_EQ(look.clientWidth, layout.clientWidth) << dpi;
    EXPECT_EQ(look.clientHeight, layout.clientHeight) << dpi;
    for (const ui::PlacedControl& placed : layout.controls) {
      const ui::Rect seen = robot.place(kWindow, placed.description->name);
      const ui::Rect& expected = placed.window;
      EXPECT_EQ(std::tie(seen.left, seen.top, seen.width, seen.height),
                std::tie(expected.left, expected.top, expected.width, expected.height))
          << placed.description->name << " at " << dpi << " dpi";
    }
    const ui::Rect marks = robot.nodePictureSize(kWindow, kListeparam);
    EXPECT_EQ(marks.width, ui::pictureSize(16, dpi)) << dpi;
    EXPECT_EQ(marks.height, ui::pictureSize(16, dpi)) << dpi;
    expectDrawnAt(robot, kPicture1, window::pictures::annuler(), 12, 12, dpi);
    expectDrawnAt(robot, kImage1, window::pictures::chapitreouvert(), 2, 14, dpi);
    expectDrawnAt(robot, kImage2, window::pictures::chapitreferme(), 6, 4, dpi);
    const ui::SidewaysReach reach = robot.sidewaysReach(kWindow, kListedescodes);
    EXPECT_GE(reach.reach, reach.widest) << dpi;
    const std::filesystem::path folder(ORBELIND_SCREENSHOT_DIR);
    std::filesystem::create_directories(folder);
    robot.savePicture(
        kWindow, (folder / ("parametres-after-move-" + std::to_string(dpi) + "dpi.png")).string());
  }
}
#endif

}  // namespace
}  // namespace orbelind::testing
