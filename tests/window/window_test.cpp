// The selection window on the real Qt widgets, offscreen: its layout, its start state and the
// exact list search.
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>

#include "platform/jet/writer.h"
#include "tests/window/harness.h"

namespace orbelind::testing {
namespace {

using namespace window::controls;

// Shows the window and lets the toolkit deliver its activation.
void showAndSettle(Sandbox& sandbox) {
  sandbox.orbelind.Show();
  QVERIFY(QTest::qWaitForWindowActive(Sandbox::window()));
  QCoreApplication::processEvents();
}

}  // namespace

class WindowTest : public QObject {
  Q_OBJECT

 private slots:
  void layoutFollowsTheForm() {
    Sandbox sandbox;
    showAndSettle(sandbox);
    QWidget* top = Sandbox::window();
    QCOMPARE(top->windowTitle(), QStringLiteral("Sélection d'un code"));
    // 5565 x 4665 twips, 15 twips a pixel at 96 dpi.
    const double dpi = top->screen()->logicalDotsPerInchX();
    QCOMPARE(top->size(), QSize(qRound(5565 * dpi / 1440), qRound(4665 * dpi / 1440)));
    QCOMPARE(top->minimumSize(), top->maximumSize());
    QVERIFY(!(top->windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(top->windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(top->windowFlags() & Qt::WindowCloseButtonHint);
    QVERIFY(!top->windowIcon().isNull());
    QCOMPARE(top->frameGeometry().center(), top->screen()->availableGeometry().center());
    // A page control sits relative to the tab control: Listedescodes at 60, 360 twips inside
    // SSTab1 at 60, 60.
    auto* list = Sandbox::control<QListView>(kListedescodes);
    QCOMPARE(list->mapTo(top, QPoint(0, 0)),
             QPoint(qRound(120 * dpi / 1440), qRound(420 * dpi / 1440)));
    auto* tabs = Sandbox::control<QTabBar>("SSTab1.tabs");
    QCOMPARE(tabs->count(), 2);
    QCOMPARE(tabs->tabText(0), QStringLiteral("Liste des codes"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("Paramètres"));
    QCOMPARE(tabs->currentIndex(), 0);
    // Access keys are not drawn.
    QVERIFY(!Sandbox::control<QWidget>(kCommand1)->findChild<QLabel*>()->text().contains('&'));
    QCOMPARE(Sandbox::control<QLabel>(kMessage2)->text(),
             QStringLiteral("Double-clic pour sélectionner un code complet"));
    QCOMPARE(Sandbox::control<QWidget>(kCommand1)->cursor().shape(), Qt::UpArrowCursor);
    QCOMPARE(Sandbox::control<QWidget>(kMessage)->palette().color(QPalette::Button),
             QColor(0xFF, 0xFF, 0x80));
  }

  void startStateWithoutFavourites() {
    Sandbox sandbox;
    showAndSettle(sandbox);
    QCOMPARE(Sandbox::control<QLabel>(kVersion)->text(), QStringLiteral("v. 1.0.4"));
    QVERIFY(shown(kMessage));
    QVERIFY(!shown(kMessage2));
    QVERIFY(shown(kListedescodes));
    QVERIFY(!shown(kResu));
    QVERIFY(!Sandbox::control<QWidget>(kListeparam)->isVisibleTo(Sandbox::window()));
    QVERIFY(Sandbox::control<QLabel>(kImage1)->pixmap().toImage() !=
            Sandbox::control<QLabel>(kImage2)->pixmap().toImage());
    QVERIFY(!Sandbox::control<QLabel>(kImage1)->pixmap().isNull());
  }

  void startStateWithFavourites() {
    Sandbox sandbox;
    sandbox.orbelind.Listedescodes().addItem("CODES BARRES");
    sandbox.orbelind.Listedescodes().addItem("Code promo été");
    showAndSettle(sandbox);
    QVERIFY(!shown(kMessage));
    QVERIFY(shown(kMessage2));
    QCOMPARE(listItems(kListedescodes),
             (QStringList{QStringLiteral("CODES BARRES"), QStringLiteral("Code promo été")}));
  }

  void chercherdanslisteFindsOnlyEqualItems_data() {
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<bool>("sorted");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected");
    const QStringList abc{"ABC", "Code promo", "code promo été"};
    QTest::newRow("empty list") << QStringList{} << false << "ABC" << -1;
    QTest::newRow("empty text, items there") << abc << false << "" << -1;
    QTest::newRow("same text") << abc << false << "ABC" << 0;
    QTest::newRow("other case") << abc << false << "abc" << 0;
    QTest::newRow("prefix is not found") << abc << false << "AB" << -1;
    QTest::newRow("longer is not found") << abc << false << "ABCD" << -1;
    QTest::newRow("a shorter title is not its extension") << abc << false << "CODE PROMO" << 1;
    QTest::newRow("accents count") << abc << false << "code promo ete" << -1;
    QTest::newRow("accents and case") << abc << false << "CODE PROMO ÉTÉ" << 2;
    QTest::newRow("first of equals") << QStringList{"x", "Dup", "DUP"} << false << "dup" << 1;
    QTest::newRow("sorted list, index in order")
        << QStringList{"b-2", "A-1", "c-3", "a-10"} << true << "A-10" << 1;
    // The collation alone calls these equal; only the same upper-cased text is found.
    const QStringList twins{"A25", "Code™ X", "A²5", "a1"};
    QTest::newRow("collation twins, unsorted") << twins << false << "a²5" << 2;
    QTest::newRow("collation twins, sorted") << twins << true << "a²5" << 2;
    QTest::newRow("collation twin only") << twins << false << "CODETM X" << -1;
    QTest::newRow("collation twin only, sorted") << twins << true << "CODETM X" << -1;
  }
  void chercherdanslisteFindsOnlyEqualItems() {
    QFETCH(QStringList, items);
    QFETCH(bool, sorted);
    QFETCH(QString, text);
    QFETCH(int, expected);
    Sandbox sandbox;
    platform::ui::ListBox& list =
        sandbox.orbelind.fenetre().listBox(sorted ? kResu : kListedescodes);
    for (const QString& item : items)
      list.addItem(item.toStdString());
    QCOMPARE(window::chercherdansliste(list, text.toStdString()), expected);
  }

  void sortedListOrdersWithoutRegardToCase() {
    Sandbox sandbox;
    platform::ui::ListBox& resu = sandbox.orbelind.fenetre().listBox(kResu);
    for (const char* line : {"b-2", "A-1", "é-1", "a-10", "B-1", "e-2"})
      resu.addItem(line);
    QCOMPARE(listItems(kResu), (QStringList{"A-1", "a-10", "B-1", "b-2", "é-1", "e-2"}));
    QCOMPARE(resu.item(4), std::string("é-1"));
  }

  // Not an assertion about pixels: pictures of both pages for people to look at.
  void screenshotsOfEachPage() {
    const std::filesystem::path folder(ORBELIND_SCREENSHOT_DIR);
    std::filesystem::create_directories(folder);
    auto save = [&folder](const char* name) {
      QVERIFY(Sandbox::window()->grab().save(QString::fromStdString((folder / name).string())));
    };
    {
      Sandbox sandbox;
      // The page "Paramètres" lists the catalogue's code titles, so this one runs on a catalogue.
      const std::string base = sandbox.dir / "base";
      std::filesystem::create_directories(base);
      jet::CatalogueWriter writer(base + "/quilvane.dat", {});
      for (const char* title : {"CODES BARRES", "Code promo été", "code fournisseur",
                                "Code interne", "Catalogue général"}) {
        writer.add({title, "R", 1});
      }
      writer.finish();
      sandbox.put("BASE", "CHEMIN", base);
      sandbox.put("ORBELINDE", "VERSION", "1.0.4");
      for (const char* title : {"CODES BARRES", "Code promo été", "Codé", "code fournisseur"}) {
        sandbox.orbelind.Listedescodes().addItem(title);
      }
      sandbox.toolkit.deliver(
          [&sandbox] { sandbox.module.Main(sandbox.toolkit, sandbox.orbelind); });
      QVERIFY(QTest::qWaitForWindowActive(Sandbox::window()));
      QCoreApplication::processEvents();
      save("page-liste.png");
      auto* tabs = Sandbox::control<QTabBar>("SSTab1.tabs");
      QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
      QCoreApplication::processEvents();
      save("page-parametres.png");
    }
    Sandbox empty;
    showAndSettle(empty);
    save("page-liste-vide.png");
  }
};

}  // namespace orbelind::testing

QTEST_MAIN(orbelind::testing::WindowTest)
#include "window_test.moc"
